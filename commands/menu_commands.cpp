#include "commands/menu_commands.h"

#include <mutex>
#include <optional>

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
  if (app.platform.events != nullptr) app.platform.events->emit_to(popup_menu_owner(), "korvane://menu", page_id);
}

void bind_menu_commands(BodyRegistry& registry) {
  registry.bind("popup_menu", [](CommandCall& call) -> CommandResult {
    set_popup_menu_owner(call.window());
    auto* menus = call.app().platform.menus;
    if (menus == nullptr) return std::unexpected(std::string("no menus on this host"));
    if (auto shown = menus->popup(call.window(), popup_menu_items(call.menu_specs(0))); !shown) {
      return std::unexpected(shown.error());
    }
    return nullptr;
  });

  registry.bind("debug_menu_event", [](CommandCall& call) -> CommandResult {
    if (!is_preview()) return std::unexpected(std::string("debug only"));
    const std::string& id = call.text(0);
    const std::string menu_id = id.starts_with("help:") ? id : "ui:" + id;
    MenuEventHandler h;
    {
      std::lock_guard lock(handler_mutex());
      h = handler();
    }
    if (h) {
      h(call.app(), menu_id);
    } else if (menu_id.starts_with("ui:")) {
      send_page_menu_pick(call.app(), menu_id.substr(3));
    }
    return nullptr;
  });
}

}  // namespace korvane
