#pragma once
// What the application shell uses of the other subsystems: the window registry
// and tray, the updater and usage ping, Underway, handoffs, terminals, and the
// bodies of the background threads. The shell reaches them only through this
// table, so it is tested with its own stand-ins; `default_shell_services` wires
// the real ones, and an entry left empty does nothing.
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"

namespace korvane {

struct ShellServices {
  // Windows and tray.
  std::function<void(App&)> show_main_window;
  // Whether the main window is shown now (hidden by its close button); none
  // counts as shown.
  std::function<bool(App&)> main_window_shown;
  std::function<void(App&, const std::vector<std::string>& sessions)> open_grid;
  // Puts saved window frames back and reopens saved float windows.
  std::function<void(App&)> restore_windows;
  std::function<void(App&, const std::string& id)> on_tray_menu;
  // Product services.
  std::function<void(App&)> check_for_update;  // interactive
  std::function<void(App&)> star_prompt;
  std::function<std::string()> os_version;
  std::function<bool()> telemetry_enabled;
  // Exit work and state loaded by the setup hook.
  std::function<void()> write_attached_empty;
  std::function<void(App&)> release_hold;
  // At the first exit request or the exit itself, preview included: no window
  // frames are saved from then on.
  std::function<void(App&)> mark_quitting;
  std::function<void(App&)> load_underway_settings;
  std::function<void(App&)> load_handoffs;
  // A popup pick ("ui:" removed) to the window that opened the popup.
  std::function<void(App&, const std::string& page_id)> send_page_menu_pick;

  // Background thread bodies, in the order the setup hook starts them.
  std::function<void(App&)> watch_mission_control;
  std::function<void(App&)> updater_loop;
  std::function<void(App&)> telemetry_loop;
  std::function<void(App&)> netwatch_loop;
  std::function<void(App&)> underway_loop;
  std::function<void(App&)> watch_data_dir;
  std::function<void(App&)> sync_plugin;
  std::function<void(App&)> start_poll_agents;
  std::function<void(App&)> start_scheduler;
  std::function<void(App&)> publish_attached;
};

// Every member set: real duties where they exist, otherwise a stand-in that does
// nothing (the thread bodies return at once) until their subsystem fills it in.
ShellServices default_shell_services();

// The same table with nothing but no-op members, for tests to fill in.
ShellServices empty_shell_services();

}  // namespace korvane
