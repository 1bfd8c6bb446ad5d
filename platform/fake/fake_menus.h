#pragma once
// Menus and Tray doubles. FakeMenus keeps the installed menu bar and every popup;
// `pick(id)` plays a user's pick and reaches every listener. FakeTray keeps each
// status item's state; its picks go through the FakeMenus listeners, as the
// real hosts route them.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/fake/fake_calls.h"
#include "platform/menus.h"
#include "platform/tray.h"

namespace korvane::platform {

struct FakePopup {
  std::string window_label;
  std::vector<MenuItem> items;
};

class FakeMenus final : public Menus {
 public:
  explicit FakeMenus(EventLoop* loop = nullptr) : calls(loop) {}

  Result<void> set_menu_bar(std::vector<MenuItem> menus) override;
  Result<void> popup(const std::string& window_label, std::vector<MenuItem> items) override;
  ListenerId add_listener(std::function<void(const std::string& id)> listener) override;
  void remove_listener(ListenerId id) override;

  // --- for tests ---
  // The user picks the item `id` (of any menu); every listener hears it.
  void pick(const std::string& id);
  std::optional<std::vector<MenuItem>> menu_bar() const;
  std::vector<FakePopup> popups() const;
  // The item with `id` in the menu bar (searching submenus), if any.
  std::optional<MenuItem> find_in_menu_bar(const std::string& id) const;
  std::size_t listener_count() const;

  FakeCalls calls;

 private:
  mutable std::mutex mu_;
  std::optional<std::vector<MenuItem>> bar_;
  std::vector<FakePopup> popups_;
  ListenerId next_ = 1;
  std::vector<std::pair<ListenerId, std::function<void(const std::string&)>>> listeners_;
};

struct FakeTrayItem {
  TrayOptions options;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
  std::vector<MenuItem> menu;
  int menus_installed = 1;  // how many times a whole menu was put on it (creation counts)
};

class FakeTray final : public Tray {
 public:
  explicit FakeTray(FakeMenus& menus, EventLoop* loop = nullptr) : calls(loop), menus_(menus) {}

  Result<void> create(const TrayOptions& options) override;
  bool exists(const std::string& id) override;
  Result<void> set_title(const std::string& id, const std::optional<std::string>& title) override;
  Result<void> set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) override;
  Result<void> set_menu(const std::string& id, std::vector<MenuItem> menu) override;
  Result<void> set_item_text(const std::string& id, std::size_t index, const std::string& text) override;
  Result<void> set_item_checked(const std::string& id, std::size_t index, bool checked) override;

  // --- for tests ---
  std::optional<FakeTrayItem> item(const std::string& id) const;
  // The user picks the menu item at `index` of the status item `id`; check items
  // flip their mark first, as the toolkit does. False when there is no such item.
  bool pick(const std::string& id, std::size_t index);

  FakeCalls calls;

 private:
  Result<FakeTrayItem*> find(const std::string& id);
  FakeMenus& menus_;
  mutable std::mutex mu_;
  std::map<std::string, FakeTrayItem> items_;
};

}  // namespace korvane::platform
