#pragma once
// The application menu: the menu bar's four submenus (application, Edit, Window,
// Help), the application-wide menu listener, the two switches kept in files, and
// the issue page.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/env_view.h"
#include "app/shell/shell_services.h"
#include "base/json.h"
#include "platform/menus.h"

namespace korvane {

// The menu bar. Hide, Hide Others and Show All have no meaning on Linux desktops
// and are left out. The check marks show the two switches as the files say now.
std::vector<platform::MenuItem> build_app_menu(const EnvView& env = EnvView::process());

// Answers the menu bar's items, forwards popup picks ("ui:…") to the window that
// opened the popup, ignores every other id (tray ids included). Event-loop thread.
void on_menu_event(App& app, const ShellServices& services, const std::string& id,
                   const EnvView& env = EnvView::process());

// <claude dir>/korvane/settings.json, shared with the companion plugin.
std::filesystem::path korvane_settings_path(const EnvView& env = EnvView::process());
// Its JSON object; an empty object when missing, unreadable, not JSON or not an object.
json read_korvane_setting(const EnvView& env = EnvView::process());
// True exactly when showProgressCalls is the JSON value true.
bool progress_calls_enabled(const EnvView& env = EnvView::process());

// Flips showProgressCalls, keeping every other key. A file that exists but cannot
// be read as a JSON object is left alone (nothing the user had is replaced by a
// one-key file); a missing file becomes {"showProgressCalls":true}. The folder is
// not created. Answers the value now on disk.
bool toggle_progress_calls(const EnvView& env = EnvView::process());

// Usage sharing is on when there is a data folder without the marker telemetry-off.
bool usage_sharing_on(const EnvView& env = EnvView::process());
// Creates (with its folder) or deletes the marker; answers the sharing state now.
bool toggle_usage_sharing(const EnvView& env = EnvView::process());

// Percent-encodes every byte except A–Z a–z 0–9 - . _ ~ (upper-case hex).
std::string url_encode(std::string_view text);

// The new-issue address for "feedback" or "bug".
std::expected<std::string, std::string> issue_url(std::string_view kind, std::string_view repository,
                                                  std::string_view version, std::string_view os_version);
// Opens it with the desktop's URL handler; a failure to open is reported.
std::expected<void, std::string> open_issue(App& app, const ShellServices& services, std::string_view kind);

// The source repository and version the issue page names (build settings).
void set_issue_identity(std::string repository, std::string version);

}  // namespace korvane
