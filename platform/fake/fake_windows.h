#pragma once
// A Windows double that keeps each window's state (options, title, url,
// visibility, focus, frame, theme) for tests to look at, records every call in
// `calls` ("focus float-abc"), and lets tests act as the user (close, move,
// resize, reopen). Calls made off the event-loop thread are noted in
// `calls.off_loop()`.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/fake/fake_calls.h"
#include "platform/windows.h"

namespace korvane::platform {

struct FakeWindow {
  WindowOptions options;
  std::string title;
  std::string url;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  WindowFrame frame;
  Theme theme = Theme::system;
};

class FakeWindows final : public Windows {
 public:
  explicit FakeWindows(EventLoop* loop = nullptr);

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

  // --- for tests ---
  std::optional<FakeWindow> window(const std::string& label) const;
  std::uint64_t badge_count() const;
  // What snapshot_png answers (posted to the loop when there is one).
  void set_snapshot_result(Result<std::string> result);
  // The user clicks the close button: like close(), but not recorded as a call.
  void user_close(const std::string& label);
  void user_move(const std::string& label, double x, double y);
  void user_resize(const std::string& label, double width, double height);
  // The user minimises a window, or focuses it.
  void user_minimize(const std::string& label);
  void user_focus(const std::string& label);
  // A second launch asks for the application again.
  void reopen();

  FakeCalls calls;

 private:
  // The window or the error text; mu_ held.
  Result<FakeWindow*> find(const std::string& label);
  Result<void> simple(const char* op, const std::string& label, const std::function<void(FakeWindow&)>& change);
  void close_now(const std::string& label);
  void fire(WindowEvent& event);

  EventLoop* loop_;
  mutable std::mutex mu_;
  std::map<std::string, FakeWindow> windows_;
  std::uint64_t badge_ = 0;
  Result<std::string> snapshot_ = std::string("\x89PNG fake");
  ListenerId next_listener_ = 1;
  std::vector<std::pair<ListenerId, std::function<void(WindowEvent&)>>> window_listeners_;
  std::vector<std::pair<ListenerId, std::function<void(bool)>>> reopen_listeners_;
};

}  // namespace korvane::platform
