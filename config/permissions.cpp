#include "config/permissions.h"

#include <algorithm>

namespace korvane {

const std::vector<HostOperation>& host_operations() {
  static const std::vector<HostOperation> ops = {
      {"app_info", "app"},  // name, version, identifier
      {"emit", "event"},    // an event to every window or one label
      {"title", "window"},
      {"is_focused", "window"},
      {"is_maximized", "window"},
      {"set_title", "window"},
      {"start_drag", "window"},
      {"toggle_maximize", "window"},
      // Changing a window's size, position, visibility or focus from the page, and
      // creating or closing windows, are the core's business only.
      {"set_size", "window"},
      {"set_position", "window"},
      {"show", "window"},
      {"hide", "window"},
      {"close", "window"},
      {"create_window", "window"},
      {"dialog_message", "dialog"},
      {"dialog_open", "dialog"},
      {"dialog_save", "dialog"},
      {"notification_permission", "notification"},
      {"notify", "notification"},
      {"open_url", "opener"},
      {"reveal", "opener"},
      {"open_path", "opener"},
      {"update_check", "updater"},
      {"update_install", "updater"},
      // The pick of a menu the page drew for the browser host's popup_menu.
      {"menu_pick", "menu"},
  };
  return ops;
}

PermissionTable build_permissions() {
  PermissionTable t;
  t.windows = {"main", "float-*"};
  t.allowed = {"app_info",       "emit",        "title",       "is_focused",
               "is_maximized",   "set_title",   "start_drag",  "toggle_maximize",
               "dialog_message", "dialog_open", "dialog_save", "notification_permission",
               "notify",         "open_url",    "reveal",      "menu_pick"};
  t.open_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return t;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with backtracking to the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<void, std::string> check_host_operation(const PermissionTable& table, std::string_view label,
                                                      bool own_page, std::string_view operation) {
  const bool known = std::ranges::any_of(host_operations(), [&](const auto& op) { return op.name == operation; });
  if (!known) return std::unexpected("unknown host operation " + std::string(operation));
  const bool window_ok =
      own_page && std::ranges::any_of(table.windows, [&](const auto& w) { return glob_match(w, label); });
  const bool op_ok = std::ranges::find(table.allowed, operation) != table.allowed.end();
  if (!window_ok || !op_ok) {
    return std::unexpected(std::string(operation) + " not allowed on window " + std::string(label));
  }
  return {};
}

std::expected<void, std::string> check_open_url(const PermissionTable& table, std::string_view url) {
  for (const auto& pattern : table.open_url_scope) {
    if (glob_match(pattern, url)) return {};
  }
  return std::unexpected("Not allowed to open url " + std::string(url));
}

}  // namespace korvane
