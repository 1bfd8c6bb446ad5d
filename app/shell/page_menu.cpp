#include "app/shell/page_menu.h"

#include <mutex>
#include <optional>

#include "app/events.h"
#include "base/environment.h"

namespace korvane {
namespace {

std::mutex& owner_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& owner() {
  static std::optional<std::string> label;
  return label;
}

std::mutex& handler_mutex() {
  static std::mutex m;
  return m;
}
MenuEventHandler& handler() {
  static MenuEventHandler h;
  return h;
}

}  // namespace

std::string popup_menu_owner() {
  std::lock_guard lock(owner_mutex());
  return owner().value_or("main");
}

void set_popup_menu_owner(std::string label) {
  std::lock_guard lock(owner_mutex());
  owner() = std::move(label);
}

std::vector<platform::MenuItem> popup_menu_items(const std::vector<MenuSpec>& specs) {
  std::vector<platform::MenuItem> items;
  items.reserve(specs.size());
  for (const MenuSpec& entry : specs) {
    if (entry.separator.value_or(false)) {
      items.push_back(platform::MenuItem::separator());
      continue;
    }
    auto item = platform::MenuItem::action("ui:" + entry.id.value_or(""), entry.text.value_or(""),
                                           entry.enabled.value_or(true));
    if (entry.accelerator && platform::parse_accelerator(*entry.accelerator)) item.accelerator = entry.accelerator;
    items.push_back(std::move(item));
  }
  return items;
}

void set_menu_event_handler(MenuEventHandler h) {
  std::lock_guard lock(handler_mutex());
  handler() = std::move(h);
}

void send_page_menu_pick(App& app, const std::string& page_id) {
  app.platform.events->emit_to(popup_menu_owner(), events::kMenu, page_id);
}

std::expected<void, std::string> debug_menu_event(App& app, const std::string& id) {
  if (!is_preview()) return std::unexpected(std::string("debug only"));
  const std::string menu_id = id.starts_with("help:") ? id : "ui:" + id;
  MenuEventHandler h;
  {
    std::lock_guard lock(handler_mutex());
    h = handler();
  }
  if (h) {
    h(app, menu_id);
  } else if (menu_id.starts_with("ui:")) {
    send_page_menu_pick(app, menu_id.substr(3));
  }
  return {};
}

std::expected<void, std::string> popup_menu(App& app, const std::string& window, const std::vector<MenuSpec>& specs) {
  set_popup_menu_owner(window);
  return app.platform.menus->popup(window, popup_menu_items(specs));
}
}  // namespace korvane
