/*
 * Plays the desktop's part for browser pages: window and menu calls change records kept in this
 * process, and messages through send_ tell the pages what to open, close or draw. Window lookups
 * mostly go through with(), which holds mu_ while a callback works on the record; messages and
 * listener calls go out after mu_ is released. Pages report back through page_connected(),
 * page_closed() and pick(), so a window can end from either side. A pick is accepted only after
 * popup() has recorded the ids it may name.
 */
#include "platform/web/web_desktop.h"

#include <algorithm>

namespace korvane::platform {

namespace {
std::string no_window(const std::string& label) { return "window not found: " + label; }
}  // namespace

// (g++ 12's std::expected has no transform.)
template <class F>
auto WebWindows::with(const std::string& label, F f) -> Result<std::invoke_result_t<F, Win&>> {
  // The lock covers both the lookup and `f`, so the record cannot be erased while `f` holds a
  // reference to it. `f` must not call a method that takes mu_ again: the mutex is not recursive.
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(no_window(label));
  if constexpr (std::is_void_v<std::invoke_result_t<F, Win&>>) {
    f(it->second);
    return {};
  } else {
    // The getters' lambdas return by value, so what leaves here is a copy made under the lock, not
    // a reference into the map.
    return f(it->second);
  }
}

void WebWindows::fire(WindowEvent& e) {
  // Iterating over a copy lets a listener add or remove listeners during the call; one removed
  // midway is still called this round. All share the same `e`, which is how a listener's
  // prevent_close gets back to close().
  auto listeners = window_listeners_;
  for (auto& [id, l] : listeners) l(e);
}

Result<void> WebWindows::create(const WindowOptions& options) {
  Win w;
  w.options = options;
  w.title = options.title;
  w.url = options.url;
  w.frame.width = options.width;
  w.frame.height = options.height;
  {
    std::lock_guard lock(mu_);
    // emplace leaves an existing entry untouched, so a duplicate label fails without changing the
    // open window or sending a message.
    if (!windows_.emplace(options.label, std::move(w)).second)
      return std::unexpected("a window with label `" + options.label + "` already exists");
  }
  // The main page opens the window as a new tab of the same page.
  if (options.label != "main") {
    send_("main", "host:open-window", json{{"label", options.label}, {"url", options.url}});
  }
  return {};
}

bool WebWindows::exists(const std::string& label) {
  std::lock_guard lock(mu_);
  return windows_.contains(label);
}

std::vector<std::string> WebWindows::labels() {
  std::vector<std::string> out;
  std::lock_guard lock(mu_);
  // Labels come out in the map's sorted order. The list is a snapshot: a label in it may be gone
  // by the next call, which then returns an error.
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

Result<void> WebWindows::show(const std::string& label) {
  // The empty callback makes this an existence check: success for a known label, the "window not
  // found" error otherwise. The other calls with an empty callback work the same way.
  return with(label, [](Win&) {});
}
Result<void> WebWindows::hide(const std::string& label) {
  return with(label, [](Win&) {});
}
Result<void> WebWindows::unminimize(const std::string& label) {
  return with(label, [](Win&) {});
}
Result<void> WebWindows::focus(const std::string& label) {
  return with(label, [](Win&) {});
}
Result<bool> WebWindows::is_focused(const std::string& label) {
  return with(label, [](Win&) { return false; });
}

Result<void> WebWindows::close(const std::string& label) {
  // An unknown label fails here, before any listener hears of a close.
  if (!exists(label)) return std::unexpected(no_window(label));
  // The listeners run without the lock: they may ask about windows.
  WindowEvent req{WindowEvent::Kind::close_requested, label, false};
  fire(req);
  // A prevented close also returns success, so a caller that must know whether the window went has
  // to ask exists().
  if (req.prevent_close) return {};
  {
    std::lock_guard lock(mu_);
    // Erased before the destroyed event is fired, so a listener asking exists() for this label
    // gets false.
    windows_.erase(label);
  }
  send_(label, "host:close-window", nullptr);
  WindowEvent gone{WindowEvent::Kind::destroyed, label, false};
  fire(gone);
  return {};
}

Result<std::string> WebWindows::title(const std::string& label) {
  return with(label, [](Win& w) { return w.title; });
}
Result<void> WebWindows::set_title(const std::string& label, const std::string& title) {
  return with(label, [&](Win& w) { w.title = title; });
}
Result<WindowFrame> WebWindows::frame(const std::string& label) {
  return with(label, [](Win& w) { return w.frame; });
}
Result<void> WebWindows::set_inner_size(const std::string& label, double width, double height) {
  // Only the record changes and no page is told; frame() reads these values back.
  return with(label, [&](Win& w) {
    w.frame.width = width;
    w.frame.height = height;
  });
}
Result<void> WebWindows::set_position(const std::string& label, double x, double y) {
  return with(label, [&](Win& w) {
    w.frame.x = x;
    w.frame.y = y;
  });
}
Result<void> WebWindows::set_maximized(const std::string& label, bool maximized) {
  return with(label, [&](Win& w) { w.frame.maximized = maximized; });
}
Result<void> WebWindows::set_fullscreen(const std::string& label, bool fullscreen) {
  return with(label, [&](Win& w) { w.frame.fullscreen = fullscreen; });
}
Result<void> WebWindows::set_theme(const std::string& label, Theme) {
  return with(label, [](Win&) {});
}
Result<void> WebWindows::navigate(const std::string& label, const std::string& url) {
  // The new address is recorded whatever its scheme, and an unknown label's error is kept for the
  // return below. For "main", or for an address that is not http(s), recording is all that
  // happens.
  auto set = with(label, [&](Win& w) { w.url = url; });
  // A tab cannot be steered from here: the page opens a new web address (the
  // in-app browser's next link) as it opened the first one.
  if (set && label != "main" && (url.starts_with("https://") || url.starts_with("http://")))
    send_("main", "host:open-window", json{{"label", label}, {"url", url}});
  return set;
}
Result<std::string> WebWindows::url(const std::string& label) {
  return with(label, [](Win& w) { return w.url; });
}
void WebWindows::snapshot_png(const std::string&, std::function<void(Result<std::string>)> done) {
  // `done` runs before this call returns, so the caller must be ready for it by then.
  done(std::unexpected(std::string("snapshots need the desktop host")));
}
void WebWindows::set_badge_count(std::uint64_t) {}

ListenerId WebWindows::add_window_listener(std::function<void(WindowEvent&)> listener) {
  // Both listener lists draw ids from the same next_, so an id is in one list at most and
  // remove_listener() can search both without hitting a stranger.
  window_listeners_.emplace_back(next_, std::move(listener));
  return next_++;
}
ListenerId WebWindows::add_reopen_listener(std::function<void(bool)> listener) {
  reopen_listeners_.emplace_back(next_, std::move(listener));
  return next_++;
}
void WebWindows::remove_listener(ListenerId id) {
  std::erase_if(window_listeners_, [&](const auto& p) { return p.first == id; });
  std::erase_if(reopen_listeners_, [&](const auto& p) { return p.first == id; });
}

void WebWindows::page_connected(const std::string& label) {
  // A tab the user opened by hand for a secondary label counts as that window.
  std::lock_guard lock(mu_);
  // A window made by create() is already recorded when its page connects, and a reconnecting page
  // finds its record too; both keep their title, frame and address.
  if (!windows_.contains(label)) {
    Win w;
    w.options.label = label;
    w.url = w.options.url;
    windows_.emplace(label, std::move(w));
  }
}

void WebWindows::page_closed(const std::string& label) {
  {
    std::lock_guard lock(mu_);
    // "main" outlives its page. For the others, erasing nothing means close() has already removed
    // the window and fired destroyed, so the event is not repeated.
    if (label == "main" || windows_.erase(label) == 0) return;
  }
  WindowEvent gone{WindowEvent::Kind::destroyed, label, false};
  fire(gone);
}

// --- menus -----------------------------------------------------------------

namespace {

// Nested submenus add to the same `ids`, so pick() can check an item at any depth against one flat
// set.
json menu_json(const std::vector<MenuItem>& items, std::set<std::string>& ids) {
  json out = json::array();
  for (const auto& item : items) {
    json j;
    switch (item.kind) {
      case MenuItem::Kind::separator:
        j = {{"separator", true}};
        break;
      case MenuItem::Kind::submenu:
        j = {{"text", item.text}, {"items", menu_json(item.items, ids)}};
        break;
      case MenuItem::Kind::standard:
        // This continues the for loop, skipping the push_back below, so standard items never reach
        // the page.
        continue;
      default:
        j = {{"id", item.id}, {"text", item.text}, {"enabled", item.enabled}};
        if (item.kind == MenuItem::Kind::check) j["checked"] = item.checked;
        if (item.accelerator) j["accelerator"] = *item.accelerator;
        // Disabled items are still sent for drawing, but their ids stay out of the set, so pick()
        // refuses them unless an enabled item shares the id.
        if (!item.id.empty() && item.enabled) ids.insert(item.id);
    }
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

Result<void> WebMenus::set_menu_bar(std::vector<MenuItem>) { return {}; }

Result<void> WebMenus::popup(const std::string& window_label, std::vector<MenuItem> items) {
  std::set<std::string> ids;
  json payload = {{"items", menu_json(items, ids)}};
  {
    std::lock_guard lock(mu_);
    // Recorded before the message goes out, so even an immediate pick finds its ids. This replaces
    // the set of an earlier popup in the same window, whose items can then no longer be picked
    // unless offered again.
    popup_ids_[window_label] = std::move(ids);
  }
  send_(window_label, "host:popup-menu", payload);
  return {};
}

ListenerId WebMenus::add_listener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(mu_);
  listeners_.emplace_back(next_, std::move(listener));
  return next_++;
}

void WebMenus::remove_listener(ListenerId id) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](const auto& p) { return p.first == id; });
}

Result<void> WebMenus::pick(const std::string& window_label, const std::string& id) {
  decltype(listeners_) listeners;
  {
    std::lock_guard lock(mu_);
    auto it = popup_ids_.find(window_label);
    // A refused id leaves the popup open for another try. With "copy" and "paste" offered, picking
    // "cut" fails, "copy" then succeeds, and "paste" after that fails until the next popup().
    if (it == popup_ids_.end() || !it->second.contains(id)) return std::unexpected("no such menu item: " + id);
    popup_ids_.erase(it);  // one pick per popup, as a native menu closes on a pick
    listeners = listeners_;
  }
  // Called on a copy and without the lock, so a listener may open a popup or remove itself.
  for (auto& [lid, l] : listeners) l(id);
  return {};
}

// --- tray and clipboard ----------------------------------------------------

Result<void> HeadlessTray::create(const TrayOptions& options) {
  // Creating an id that exists replaces its menu.
  items_[options.id] = options.menu;
  return {};
}
bool HeadlessTray::exists(const std::string& id) { return items_.contains(id); }
Result<void> HeadlessTray::set_title(const std::string& id, const std::optional<std::string>&) {
  if (!items_.contains(id)) return std::unexpected("no tray item " + id);
  return {};
}
Result<void> HeadlessTray::set_tooltip(const std::string& id, const std::optional<std::string>&) {
  if (!items_.contains(id)) return std::unexpected("no tray item " + id);
  return {};
}
Result<void> HeadlessTray::set_menu(const std::string& id, std::vector<MenuItem> menu) {
  // Checked first because operator[] below would otherwise create the missing item.
  if (!items_.contains(id)) return std::unexpected("no tray item " + id);
  items_[id] = std::move(menu);
  return {};
}
Result<void> HeadlessTray::set_item_text(const std::string& id, std::size_t index, const std::string& text) {
  auto it = items_.find(id);
  // The index is zero-based and counts top-level entries only: a menu of three takes 0 to 2. A bad
  // index gives the same error as an unknown id.
  if (it == items_.end() || index >= it->second.size()) return std::unexpected("no tray item " + id);
  it->second[index].text = text;
  return {};
}
Result<void> HeadlessTray::set_item_checked(const std::string& id, std::size_t index, bool checked) {
  auto it = items_.find(id);
  if (it == items_.end() || index >= it->second.size()) return std::unexpected("no tray item " + id);
  it->second[index].checked = checked;
  return {};
}

Result<void> MemoryClipboard::set_text(const std::string&) {
  std::lock_guard lock(mu_);
  kind_ = ClipboardContent::Kind::text;
  return {};
}
Result<void> MemoryClipboard::set_image(const std::string&) {
  std::lock_guard lock(mu_);
  kind_ = ClipboardContent::Kind::image;
  return {};
}
Result<ClipboardContent> MemoryClipboard::read() {
  std::lock_guard lock(mu_);
  ClipboardContent c;
  c.kind = kind_;
  return c;
}

}  // namespace korvane::platform
