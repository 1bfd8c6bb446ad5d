#include "platform/fake/fake_desktop.h"

namespace korvane::platform {

Result<void> FakeClipboard::set_text(const std::string& text) {
  auto failure = calls.record("set_text", text, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  text_ = text;
  content_ = {ClipboardContent::Kind::text, {}};
  return {};
}

Result<void> FakeClipboard::set_image(const std::string& encoded) {
  auto failure = calls.record("set_image", std::to_string(encoded.size()) + " bytes", true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  image_ = encoded;
  content_ = {ClipboardContent::Kind::image, {}};
  return {};
}

Result<ClipboardContent> FakeClipboard::read() {
  auto failure = calls.record("read", {}, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  return content_;
}

void FakeClipboard::set_content(ClipboardContent content) {
  std::lock_guard lock(mu_);
  content_ = std::move(content);
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lock(mu_);
  return text_;
}

std::optional<std::string> FakeClipboard::image() const {
  std::lock_guard lock(mu_);
  return image_;
}

Result<void> FakeOpener::open_url(const std::string& url) { return fake_result(calls.record("open_url", url)); }

Result<void> FakeOpener::open_path(const std::filesystem::path& path) {
  return fake_result(calls.record("open_path", path.string()));
}

Result<void> FakeOpener::reveal(const std::filesystem::path& path) {
  return fake_result(calls.record("reveal", path.string()));
}

Result<void> FakeOpener::open_terminal(const std::filesystem::path& folder) {
  return fake_result(calls.record("open_terminal", folder.string()));
}

void FakeOpener::reveal_async(const std::filesystem::path& path, std::function<void(Result<void>)> done) {
  answer(fake_result(calls.record("reveal_async", path.string())), std::move(done));
}

void FakeOpener::open_file_async(const std::filesystem::path& path, std::string,
                                 std::function<void(Result<void>)> done) {
  answer(fake_result(calls.record("open_file", path.string())), std::move(done));
}

void FakeOpener::answer(Result<void> result, std::function<void(Result<void>)> done) {
  {
    std::lock_guard lock(mu_);
    if (hold_) {
      held_.push_back([result = std::move(result), done = std::move(done)] { done(result); });
      return;
    }
  }
  done(std::move(result));
}

void FakeOpener::hold_answers(bool hold) {
  std::lock_guard lock(mu_);
  hold_ = hold;
}

void FakeOpener::answer_held() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mu_);
    held.swap(held_);
  }
  for (auto& f : held) f();
}

Result<void> FakeNotifier::notify(const Notification& n) {
  auto failure = calls.record("notify", n.title);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  sent_.push_back(n);
  return {};
}

std::vector<Notification> FakeNotifier::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

FakeDisplays::FakeDisplays(EventLoop* loop) : calls(loop) {
  displays_.push_back({"eDP-1", {0, 0, 1440, 900}, 2, true});
}

Result<std::vector<Display>> FakeDisplays::list() {
  auto failure = calls.record("list", {}, true);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  return displays_;
}

std::optional<bool> FakeDisplays::overview_active() {
  calls.record("overview_active");
  std::lock_guard lock(mu_);
  return overview_;
}

void FakeDisplays::set_displays(std::vector<Display> displays) {
  std::lock_guard lock(mu_);
  displays_ = std::move(displays);
}

void FakeDisplays::set_overview_active(std::optional<bool> active) {
  std::lock_guard lock(mu_);
  overview_ = active;
}

}  // namespace korvane::platform
