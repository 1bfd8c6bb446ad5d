#pragma once
// The supervision duties as the application runs them: the three background
// threads (agents poll, scheduler, shared-folder watcher) and the bodies of the
// supervision commands, built from the application handle.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "base/json.h"
#include "supervision/folder_watch.h"
#include "supervision/handoff.h"

namespace korvane {

// What the windows subsystem lends supervision. A missing member acts as "no
// such window": the poll keeps its 10 s period, the tray is not rebuilt, focus
// requests go to the main window.
struct SupervisionHooks {
  // The main window is shown, or a float, grid or view window is open.
  std::function<bool()> window_on_screen;
  std::function<void(App&, const json& agents)> tray_rebuild;
  // Raises the float or grid window showing the session and sends it
  // korvane://focus; false when none shows it.
  std::function<bool(App&, const std::string& session_id, const json& request)> float_focus;
  std::function<void(App&)> show_main_window;
};

HandoffContext handoff_context(App& app);
FolderWatchContext folder_watch_context(App& app, const SupervisionHooks& hooks);

// Thread bodies. The poll and the scheduler never return; the watcher returns
// only when the shared folder cannot be watched.
void poll_agents(App& app, SupervisionHooks hooks);
void run_scheduler(App& app);
void watch_shared_folder(App& app, SupervisionHooks hooks);

// Command bodies: a JSON answer or an error sentence.
std::expected<json, std::string> handoff_start_command(App& app, const std::string& session_id, const std::string& name,
                                                       const std::string& cwd,
                                                       const std::optional<std::string>& expect_from = std::nullopt);
// An id that is not safe as a file name is refused before anything changes.
std::expected<json, std::string> handoff_cancel_command(App& app, const std::string& session_id);
ordered_json handoff_list_command(App& app);
std::expected<json, std::string> resume_agent_command(App& app, const std::string& session_id, const std::string& name,
                                                      const std::string& cwd);
// Asynchronous: the scan runs on the blocking pool when the application has one;
// a scan that throws answers an empty list with the plugin counted as installed.
ordered_json discover_sessions_command(App& app);

}  // namespace korvane
