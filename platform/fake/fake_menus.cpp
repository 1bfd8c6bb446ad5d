#include "platform/fake/fake_menus.h"

#include <algorithm>

namespace korvane::platform {

namespace {

const MenuItem* find_item(const std::vector<MenuItem>& items, const std::string& id) {
  for (const auto& item : items) {
    if (item.kind != MenuItem::Kind::submenu && !item.id.empty() && item.id == id) return &item;
    if (const MenuItem* found = find_item(item.items, id)) return found;
  }
  return nullptr;
}

bool flip_check(std::vector<MenuItem>& items, const std::string& id) {
  for (auto& item : items) {
    if (item.kind == MenuItem::Kind::check && item.id == id) {
      item.checked = !item.checked;
      return true;
    }
    if (flip_check(item.items, id)) return true;
  }
  return false;
}

}  // namespace

Result<void> FakeMenus::set_menu_bar(std::vector<MenuItem> menus) {
  auto failure = calls.record("set_menu_bar", {}, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  bar_ = std::move(menus);
  return {};
}

Result<void> FakeMenus::popup(const std::string& window_label, std::vector<MenuItem> items) {
  auto failure = calls.record("popup", window_label, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  popups_.push_back({window_label, std::move(items)});
  return {};
}

ListenerId FakeMenus::add_listener(std::function<void(const std::string& id)> listener) {
  std::lock_guard lock(mu_);
  ListenerId id = next_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void FakeMenus::remove_listener(ListenerId id) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](const auto& l) { return l.first == id; });
}

void FakeMenus::pick(const std::string& id) {
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    std::lock_guard lock(mu_);
    if (bar_) flip_check(*bar_, id);
    for (const auto& [lid, fn] : listeners_) listeners.push_back(fn);
  }
  for (auto& fn : listeners) fn(id);
}

std::optional<std::vector<MenuItem>> FakeMenus::menu_bar() const {
  std::lock_guard lock(mu_);
  return bar_;
}

std::vector<FakePopup> FakeMenus::popups() const {
  std::lock_guard lock(mu_);
  return popups_;
}

std::optional<MenuItem> FakeMenus::find_in_menu_bar(const std::string& id) const {
  std::lock_guard lock(mu_);
  if (!bar_) return std::nullopt;
  if (const MenuItem* item = find_item(*bar_, id)) return *item;
  return std::nullopt;
}

std::size_t FakeMenus::listener_count() const {
  std::lock_guard lock(mu_);
  return listeners_.size();
}

Result<FakeTrayItem*> FakeTray::find(const std::string& id) {
  auto it = items_.find(id);
  if (it == items_.end()) return std::unexpected("no status item " + id);
  return &it->second;
}

Result<void> FakeTray::create(const TrayOptions& options) {
  auto failure = calls.record("create", options.id, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  if (items_.contains(options.id)) return std::unexpected("a status item " + options.id + " exists already");
  FakeTrayItem item;
  item.options = options;
  item.menu = options.menu;
  items_.emplace(options.id, std::move(item));
  return {};
}

bool FakeTray::exists(const std::string& id) {
  calls.record("exists", id, true);
  std::lock_guard lock(mu_);
  return items_.contains(id);
}

Result<void> FakeTray::set_title(const std::string& id, const std::optional<std::string>& title) {
  auto failure = calls.record("set_title", id + " " + title.value_or("<none>"), true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  (*item)->title = title;
  return {};
}

Result<void> FakeTray::set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) {
  auto failure = calls.record("set_tooltip", id + " " + tooltip.value_or("<none>"), true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  (*item)->tooltip = tooltip;
  return {};
}

Result<void> FakeTray::set_menu(const std::string& id, std::vector<MenuItem> menu) {
  auto failure = calls.record("set_menu", id, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  (*item)->menu = std::move(menu);
  (*item)->menus_installed++;
  return {};
}

Result<void> FakeTray::set_item_text(const std::string& id, std::size_t index, const std::string& text) {
  auto failure = calls.record("set_item_text", id + " " + std::to_string(index) + " " + text, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  if (index >= (*item)->menu.size()) return std::unexpected("no menu item at " + std::to_string(index));
  (*item)->menu[index].text = text;
  return {};
}

Result<void> FakeTray::set_item_checked(const std::string& id, std::size_t index, bool checked) {
  auto failure =
      calls.record("set_item_checked", id + " " + std::to_string(index) + (checked ? " true" : " false"), true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  if (index >= (*item)->menu.size()) return std::unexpected("no menu item at " + std::to_string(index));
  (*item)->menu[index].checked = checked;
  return {};
}

std::optional<FakeTrayItem> FakeTray::item(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(id);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

bool FakeTray::pick(const std::string& id, std::size_t index) {
  std::string picked;
  {
    std::lock_guard lock(mu_);
    auto item = find(id);
    if (!item || index >= (*item)->menu.size()) return false;
    MenuItem& m = (*item)->menu[index];
    if (m.kind == MenuItem::Kind::separator || m.kind == MenuItem::Kind::submenu || !m.enabled || m.id.empty())
      return false;
    if (m.kind == MenuItem::Kind::check) m.checked = !m.checked;
    picked = m.id;
  }
  menus_.pick(picked);
  return true;
}

}  // namespace korvane::platform
