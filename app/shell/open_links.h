#pragma once
// Handing things to the desktop or to a window of the application: text to the
// clipboard, a file to the file manager, a folder to a terminal, and a page of
// Claude's web application to the in-app browser window (remote content, no
// command bridge).
#include <expected>
#include <string>
#include <string_view>

#include "app/app.h"

namespace korvane {

inline constexpr const char* kBrowserLabel = "browser";
inline constexpr const char* kBrowserTitle = "Korvane \u00B7 claude.ai";
inline constexpr double kBrowserWidth = 1180, kBrowserHeight = 820;
inline constexpr double kBrowserMinWidth = 640, kBrowserMinHeight = 480;

// The https address in its normal form (scheme and host in lower case, default port
// dropped, dot segments resolved), or "not a URL" / "only https links".
std::expected<std::string, std::string> browser_url(std::string_view text);

std::expected<void, std::string> reveal_path(App& app, const std::string& path);
// A terminal opened at `folder`; a folder that is not there answers "<folder> no
// longer exists." (a Linux terminal would otherwise open elsewhere or not at all,
// with no message of its own).
std::expected<void, std::string> open_in_terminal(App& app, const std::string& folder);
std::expected<void, std::string> browser_open(App& app, const std::string& url);

// The VS Code link asking the Claude Code extension to install the plugin.
std::string vscode_plugin_install_link();

std::expected<void, std::string> open_vscode_plugin_install(App& app);

}  // namespace korvane
