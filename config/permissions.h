#pragma once
// Which windows may call which of the hosts' own operations (the `host:` calls of
// the bridge: window title and drag, dialogs, notifications, the opener, events
// between windows). The application's commands are not covered here: the command
// dispatch decides on those. Fixed at build time.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct HostOperation {
  std::string_view name;    // wire name without "host:", e.g. "set_title"
  std::string_view module;  // "window", "event", "dialog", "notification", "opener", "app"
};

// Every host operation the bridge knows, allowed or not.
const std::vector<HostOperation>& host_operations();

struct PermissionTable {
  // Glob patterns of window labels the grant applies to ("main", "float-*").
  std::vector<std::string> windows;
  // Allowed operation names.
  std::vector<std::string> allowed;
  // URL patterns the opener may open ("mailto:*", "tel:*", "http://*", "https://*").
  std::vector<std::string> open_url_scope;
};

PermissionTable build_permissions();

// A glob over a whole text: '*' any run, '?' one character.
bool glob_match(std::string_view pattern, std::string_view text);

// Allowed when the operation is in the table, the window's label matches a window
// pattern and the calling page is our own page. The refusal names the operation.
std::expected<void, std::string> check_host_operation(const PermissionTable& table, std::string_view label,
                                                      bool own_page, std::string_view operation);

// The opener's scope: refused with "Not allowed to open url <url>".
std::expected<void, std::string> check_open_url(const PermissionTable& table, std::string_view url);

}  // namespace korvane
