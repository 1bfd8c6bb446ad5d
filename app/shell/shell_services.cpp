#include "app/shell/shell_services.h"

#include <fstream>
#include <string>

#include "app/events.h"
#include "app/shell/run_events.h"
#include "base/json.h"

namespace korvane {

namespace {

// PRETTY_NAME of /etc/os-release (the stand-in for the system version).
std::string os_release_name() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string v = line.substr(12);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
    return v;
  }
  return "Linux";
}

}  // namespace

ShellServices empty_shell_services() {
  ShellServices s;
  auto none = [](App&) {};
  s.show_main_window = none;
  s.open_grid = [](App&, const std::vector<std::string>&) {};
  s.restore_windows = none;
  s.on_tray_menu = [](App&, const std::string&) {};
  s.check_for_update = none;
  s.star_prompt = none;
  s.os_version = [] { return std::string(); };
  s.telemetry_enabled = [] { return false; };
  s.write_attached_empty = [] {};
  s.release_hold = none;
  s.mark_quitting = none;
  s.load_underway_settings = none;
  s.load_handoffs = none;
  s.send_page_menu_pick = [](App&, const std::string&) {};
  s.watch_mission_control = s.updater_loop = s.telemetry_loop = s.netwatch_loop = s.underway_loop = none;
  s.watch_data_dir = s.sync_plugin = s.start_poll_agents = s.start_scheduler = s.publish_attached = none;
  return s;
}

ShellServices default_shell_services() {
  ShellServices s = empty_shell_services();
  s.os_version = os_release_name;
  s.show_main_window = [](App& app) {
    auto* w = app.platform.windows;
    (void)w->show("main");
    (void)w->unminimize("main");
    (void)w->focus("main");
  };
  // An interactive check reports its outcome through its own events. A build
  // without an update signing key accepts no update, so it reports that.
  s.check_for_update = [](App& app) {
    app.platform.events->emit(events::kUpdateError, json("Updates are not available in this build."));
  };
  s.on_tray_menu = [](App& app, const std::string& id) {
    if (id == "tray:quit") app.platform.loop->quit(0);
    if (id == "tray:show") {
      (void)app.platform.windows->show("main");
      (void)app.platform.windows->focus("main");
    }
  };
  return s;
}

}  // namespace korvane
