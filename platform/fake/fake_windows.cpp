#include "platform/fake/fake_windows.h"

#include <algorithm>

namespace korvane::platform {

FakeWindows::FakeWindows(EventLoop* loop) : calls(loop), loop_(loop) {}

Result<FakeWindow*> FakeWindows::find(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("no window labelled " + label);
  return &it->second;
}

Result<void> FakeWindows::simple(const char* op, const std::string& label,
                                 const std::function<void(FakeWindow&)>& change) {
  auto failure = calls.record(op, label, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  change(**w);
  return {};
}

Result<void> FakeWindows::create(const WindowOptions& o) {
  auto failure = calls.record("create", o.label, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  if (windows_.contains(o.label)) return std::unexpected("a window labelled " + o.label + " exists already");
  FakeWindow w;
  w.options = o;
  w.title = o.title;
  w.url = o.url;
  w.visible = o.visible;
  w.frame.width = o.width;
  w.frame.height = o.height;
  w.frame.maximized = o.maximized;
  if (o.visible && o.focused) {
    for (auto& [l, other] : windows_) other.focused = false;
    w.focused = true;
  }
  windows_.emplace(o.label, std::move(w));
  return {};
}

bool FakeWindows::exists(const std::string& label) {
  calls.record("exists", label, true);
  std::lock_guard lock(mu_);
  return windows_.contains(label);
}

std::vector<std::string> FakeWindows::labels() {
  calls.record("labels", {}, true);
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

Result<void> FakeWindows::show(const std::string& label) {
  return simple("show", label, [](FakeWindow& w) { w.visible = true; });
}

Result<void> FakeWindows::hide(const std::string& label) {
  return simple("hide", label, [](FakeWindow& w) {
    w.visible = false;
    w.focused = false;
  });
}

Result<void> FakeWindows::unminimize(const std::string& label) {
  return simple("unminimize", label, [](FakeWindow& w) { w.minimized = false; });
}

Result<void> FakeWindows::focus(const std::string& label) {
  auto failure = calls.record("focus", label, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  for (auto& [l, other] : windows_) other.focused = false;
  (*w)->focused = true;
  return {};
}

Result<bool> FakeWindows::is_focused(const std::string& label) {
  auto failure = calls.record("is_focused", label, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  return (*w)->focused;
}

void FakeWindows::fire(WindowEvent& event) {
  std::vector<std::function<void(WindowEvent&)>> listeners;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, fn] : window_listeners_) listeners.push_back(fn);
  }
  for (auto& fn : listeners) fn(event);
}

void FakeWindows::close_now(const std::string& label) {
  WindowEvent request{WindowEvent::Kind::close_requested, label, false};
  fire(request);
  if (request.prevent_close) return;
  {
    std::lock_guard lock(mu_);
    if (windows_.erase(label) == 0) return;
  }
  WindowEvent destroyed{WindowEvent::Kind::destroyed, label, false};
  fire(destroyed);
}

Result<void> FakeWindows::close(const std::string& label) {
  auto failure = calls.record("close", label, true);
  if (failure) return std::unexpected(*failure);
  {
    std::lock_guard lock(mu_);
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
  }
  close_now(label);
  return {};
}

Result<std::string> FakeWindows::title(const std::string& label) {
  auto failure = calls.record("title", label, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  return (*w)->title;
}

Result<void> FakeWindows::set_title(const std::string& label, const std::string& title) {
  return simple("set_title", label, [&](FakeWindow& w) { w.title = title; });
}

Result<WindowFrame> FakeWindows::frame(const std::string& label) {
  auto failure = calls.record("frame", label, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  return (*w)->frame;
}

Result<void> FakeWindows::set_inner_size(const std::string& label, double width, double height) {
  return simple("set_inner_size", label, [&](FakeWindow& w) {
    w.frame.width = width;
    w.frame.height = height;
  });
}

Result<void> FakeWindows::set_position(const std::string& label, double x, double y) {
  return simple("set_position", label, [&](FakeWindow& w) {
    w.frame.x = x;
    w.frame.y = y;
  });
}

Result<void> FakeWindows::set_maximized(const std::string& label, bool maximized) {
  return simple(maximized ? "maximize" : "unmaximize", label, [&](FakeWindow& w) { w.frame.maximized = maximized; });
}

Result<void> FakeWindows::set_fullscreen(const std::string& label, bool fullscreen) {
  return simple(fullscreen ? "fullscreen" : "unfullscreen", label,
                [&](FakeWindow& w) { w.frame.fullscreen = fullscreen; });
}

Result<void> FakeWindows::set_theme(const std::string& label, Theme theme) {
  return simple("set_theme", label, [&](FakeWindow& w) { w.theme = theme; });
}

Result<void> FakeWindows::navigate(const std::string& label, const std::string& url) {
  return simple("navigate", label, [&](FakeWindow& w) { w.url = url; });
}

Result<std::string> FakeWindows::url(const std::string& label) {
  auto failure = calls.record("url", label, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto w = find(label);
  if (!w) return std::unexpected(w.error());
  return (*w)->url;
}

void FakeWindows::snapshot_png(const std::string& label, std::function<void(Result<std::string>)> done) {
  auto failure = calls.record("snapshot_png", label, true);
  Result<std::string> result;
  {
    std::lock_guard lock(mu_);
    if (failure) {
      result = std::unexpected(*failure);
    } else if (auto w = find(label); !w) {
      result = std::unexpected(w.error());
    } else {
      result = snapshot_;
    }
  }
  if (loop_) {
    loop_->post([done = std::move(done), result = std::move(result)] { done(result); });
  } else {
    done(std::move(result));
  }
}

void FakeWindows::set_badge_count(std::uint64_t count) {
  calls.record("set_badge_count", std::to_string(count), true);
  std::lock_guard lock(mu_);
  badge_ = count;
}

ListenerId FakeWindows::add_window_listener(std::function<void(WindowEvent&)> listener) {
  std::lock_guard lock(mu_);
  ListenerId id = next_listener_++;
  window_listeners_.emplace_back(id, std::move(listener));
  return id;
}

ListenerId FakeWindows::add_reopen_listener(std::function<void(bool)> listener) {
  std::lock_guard lock(mu_);
  ListenerId id = next_listener_++;
  reopen_listeners_.emplace_back(id, std::move(listener));
  return id;
}

void FakeWindows::remove_listener(ListenerId id) {
  std::lock_guard lock(mu_);
  std::erase_if(window_listeners_, [&](const auto& l) { return l.first == id; });
  std::erase_if(reopen_listeners_, [&](const auto& l) { return l.first == id; });
}

std::optional<FakeWindow> FakeWindows::window(const std::string& label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t FakeWindows::badge_count() const {
  std::lock_guard lock(mu_);
  return badge_;
}

void FakeWindows::set_snapshot_result(Result<std::string> result) {
  std::lock_guard lock(mu_);
  snapshot_ = std::move(result);
}

void FakeWindows::user_close(const std::string& label) { close_now(label); }

void FakeWindows::user_move(const std::string& label, double x, double y) {
  {
    std::lock_guard lock(mu_);
    auto w = find(label);
    if (!w) return;
    (*w)->frame.x = x;
    (*w)->frame.y = y;
  }
  WindowEvent e{WindowEvent::Kind::moved, label, false};
  fire(e);
}

void FakeWindows::user_resize(const std::string& label, double width, double height) {
  {
    std::lock_guard lock(mu_);
    auto w = find(label);
    if (!w) return;
    (*w)->frame.width = width;
    (*w)->frame.height = height;
  }
  WindowEvent e{WindowEvent::Kind::resized, label, false};
  fire(e);
}

void FakeWindows::user_minimize(const std::string& label) {
  std::lock_guard lock(mu_);
  if (auto w = find(label)) {
    (*w)->minimized = true;
    (*w)->focused = false;
  }
}

void FakeWindows::user_focus(const std::string& label) {
  std::lock_guard lock(mu_);
  auto w = find(label);
  if (!w) return;
  for (auto& [l, other] : windows_) other.focused = false;
  (*w)->focused = true;
}

void FakeWindows::reopen() {
  bool any_visible = false;
  std::vector<std::function<void(bool)>> listeners;
  {
    std::lock_guard lock(mu_);
    any_visible = std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w.second.visible; });
    for (const auto& [id, fn] : reopen_listeners_) listeners.push_back(fn);
  }
  for (auto& fn : listeners) fn(any_visible);
}

}  // namespace korvane::platform
