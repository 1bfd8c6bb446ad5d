#pragma once
// The page's popup menus and the menu self-test: popup_menu shows a native context
// menu whose picks come back as "ui:<id>" menu events; the application-menu
// handler sends them on as korvane://menu to the window that opened the last
// popup. debug_menu_event fires such ids in preview mode.
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_records.h"
#include "platform/menus.h"

namespace korvane {

// The label of the window that opened the most recent popup menu, or "main"
// before any popup was opened. Guarded by its own mutex.
std::string popup_menu_owner();
void set_popup_menu_owner(std::string label);

// The native items of a page's menu: separators, and items with the id "ui:" +
// id, the text, enabled unless false, and the accelerator when it parses.
std::vector<platform::MenuItem> popup_menu_items(const std::vector<MenuSpec>& specs);

// The application-menu handler registers itself here so that debug_menu_event can
// hand ids to it as if they were picked. Until one is registered, "ui:" ids are
// sent to the popup owner directly, which is what that handler does with them.
using MenuEventHandler = std::function<void(App& app, const std::string& id)>;
void set_menu_event_handler(MenuEventHandler handler);

// Sends korvane://menu with the id (without "ui:") to the popup owner.
void send_page_menu_pick(App& app, const std::string& page_id);

// Shows the page's menu at the pointer in `window`, which becomes the popup owner.
std::expected<void, std::string> popup_menu(App& app, const std::string& window, const std::vector<MenuSpec>& specs);
// Fires a menu id as if picked ("help:…" as it stands, anything else as "ui:…");
// preview mode only, else "debug only".
std::expected<void, std::string> debug_menu_event(App& app, const std::string& id);

}  // namespace korvane
