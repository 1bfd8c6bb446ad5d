#pragma once
// The desktop facilities as the browser host has them: windows are the page's
// tabs (one socket label each), popup menus are drawn by the page, there is no
// tray and no system clipboard. Event-loop thread only, like every host's, but
// the windows' state (exists, labels, title, focus, frame, address) may be read
// from any thread: the window list is answered off the loop.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "platform/clipboard.h"
#include "platform/menus.h"
#include "platform/tray.h"
#include "platform/windows.h"

namespace korvane::platform {

// What the windows and menus send to the pages: an event to one window label.
using PageSender = std::function<void(const std::string& label, const std::string& event, const json& payload)>;

class WebWindows final : public Windows {
 public:
  explicit WebWindows(PageSender send) : send_(std::move(send)) {}

  Result<void> create(const WindowOptions& options) override;
  bool exists(const std::string& label) override;
  std::vector<std::string> labels() override;
  Result<void> show(const std::string& label) override;
  Result<void> hide(const std::string& label) override;
  Result<void> unminimize(const std::string& label) override;
  Result<void> focus(const std::string& label) override;
  Result<bool> is_focused(const std::string& label) override;
  Result<void> close(const std::string& label) override;
  Result<std::string> title(const std::string& label) override;
  Result<void> set_title(const std::string& label, const std::string& title) override;
  Result<WindowFrame> frame(const std::string& label) override;
  Result<void> set_inner_size(const std::string& label, double width, double height) override;
  Result<void> set_position(const std::string& label, double x, double y) override;
  Result<void> set_maximized(const std::string& label, bool maximized) override;
  Result<void> set_fullscreen(const std::string& label, bool fullscreen) override;
  Result<void> set_theme(const std::string& label, Theme theme) override;
  Result<void> navigate(const std::string& label, const std::string& url) override;
  Result<std::string> url(const std::string& label) override;
  void snapshot_png(const std::string& label, std::function<void(Result<std::string>)> done) override;
  void set_badge_count(std::uint64_t count) override;
  ListenerId add_window_listener(std::function<void(WindowEvent&)> listener) override;
  ListenerId add_reopen_listener(std::function<void(bool any_window_visible)> listener) override;
  void remove_listener(ListenerId id) override;

  // A page's socket for `label` connected, or the last one of a secondary
  // window went away for good (its tab was closed).
  void page_connected(const std::string& label);
  void page_closed(const std::string& label);

 public:
  struct Win {
    WindowOptions options;
    std::string title;
    std::string url;
    WindowFrame frame;
  };

 private:
  // Runs `f` on the window under the lock when it exists.
  template <class F>
  auto with(const std::string& label, F f) -> Result<std::invoke_result_t<F, Win&>>;
  void fire(WindowEvent& e);

  PageSender send_;
  // Written on the event loop only; every access holds it (reads come from any thread).
  mutable std::mutex mu_;
  std::map<std::string, Win> windows_;
  ListenerId next_ = 1;
  std::vector<std::pair<ListenerId, std::function<void(WindowEvent&)>>> window_listeners_;
  std::vector<std::pair<ListenerId, std::function<void(bool)>>> reopen_listeners_;
};

// Popup menus go to the page as "host:popup-menu" {items}; a pick comes back as
// the host operation "menu_pick" {id} and is accepted only for an item of the
// last popup sent to that window.
class WebMenus final : public Menus {
 public:
  explicit WebMenus(PageSender send) : send_(std::move(send)) {}
  Result<void> set_menu_bar(std::vector<MenuItem> menus) override;
  Result<void> popup(const std::string& window_label, std::vector<MenuItem> items) override;
  ListenerId add_listener(std::function<void(const std::string& id)> listener) override;
  void remove_listener(ListenerId id) override;

  Result<void> pick(const std::string& window_label, const std::string& id);

 private:
  PageSender send_;
  std::mutex mu_;
  ListenerId next_ = 1;
  std::vector<std::pair<ListenerId, std::function<void(const std::string&)>>> listeners_;
  std::map<std::string, std::set<std::string>> popup_ids_;
};

// No panel to show a status item in: keeps its state so the core's tray code runs.
class HeadlessTray final : public Tray {
 public:
  Result<void> create(const TrayOptions& options) override;
  bool exists(const std::string& id) override;
  Result<void> set_title(const std::string& id, const std::optional<std::string>& title) override;
  Result<void> set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) override;
  Result<void> set_menu(const std::string& id, std::vector<MenuItem> menu) override;
  Result<void> set_item_text(const std::string& id, std::size_t index, const std::string& text) override;
  Result<void> set_item_checked(const std::string& id, std::size_t index, bool checked) override;

 private:
  std::map<std::string, std::vector<MenuItem>> items_;
};

// The machine may have no display and so no clipboard: text and images are kept
// in the process, so copying and pasting inside Korvane still works.
class MemoryClipboard final : public Clipboard {
 public:
  Result<void> set_text(const std::string& text) override;
  Result<void> set_image(const std::string& encoded) override;
  Result<ClipboardContent> read() override;

 private:
  std::mutex mu_;
  ClipboardContent::Kind kind_ = ClipboardContent::Kind::empty;
};

}  // namespace korvane::platform
