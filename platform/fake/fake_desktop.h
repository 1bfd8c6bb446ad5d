#pragma once
// Doubles of the desktop services: clipboard, opener, notifications, displays.
// Each records its calls in `calls` and answers what the test scripted.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/displays.h"
#include "platform/event_loop.h"
#include "platform/fake/fake_calls.h"
#include "platform/notifications.h"
#include "platform/opener.h"

namespace korvane::platform {

// Holds what was put on it; `set_content` scripts what read() answers next
// (set_text and set_image change it too, as a real clipboard would).
class FakeClipboard final : public Clipboard {
 public:
  explicit FakeClipboard(EventLoop* loop = nullptr) : calls(loop) {}
  Result<void> set_text(const std::string& text) override;
  Result<void> set_image(const std::string& encoded) override;
  Result<ClipboardContent> read() override;

  void set_content(ClipboardContent content);
  std::optional<std::string> text() const;   // the last text put on it
  std::optional<std::string> image() const;  // the last image put on it

  FakeCalls calls;

 private:
  mutable std::mutex mu_;
  ClipboardContent content_;
  std::optional<std::string> text_;
  std::optional<std::string> image_;
};

// Records "open_url <url>", "open_path <path>", "reveal <path>",
// "open_terminal <folder>" (the asynchronous forms as "open_file <path>" and
// "reveal_async <path>"); succeeds unless a failure is scripted.
class FakeOpener final : public Opener {
 public:
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal(const std::filesystem::path& path) override;
  Result<void> open_terminal(const std::filesystem::path& folder) override;
  void reveal_async(const std::filesystem::path& path, std::function<void(Result<void>)> done) override;
  void open_file_async(const std::filesystem::path& path, std::string head,
                       std::function<void(Result<void>)> done) override;

  // While held, the asynchronous calls answer only at answer_held(), as a
  // desktop service that takes its time.
  void hold_answers(bool hold);
  void answer_held();

  FakeCalls calls;

 private:
  void answer(Result<void> result, std::function<void(Result<void>)> done);
  std::mutex mu_;
  bool hold_ = false;
  std::vector<std::function<void()>> held_;
};

class FakeNotifier final : public Notifier {
 public:
  Result<void> notify(const Notification& notification) override;
  std::vector<Notification> sent() const;

  FakeCalls calls;

 private:
  mutable std::mutex mu_;
  std::vector<Notification> sent_;
};

// One built-in display of 1440 x 900 at 0, 0 until the test sets others.
class FakeDisplays final : public Displays {
 public:
  explicit FakeDisplays(EventLoop* loop = nullptr);
  Result<std::vector<Display>> list() override;
  std::optional<bool> overview_active() override;

  void set_displays(std::vector<Display> displays);
  void set_overview_active(std::optional<bool> active);

  FakeCalls calls;

 private:
  mutable std::mutex mu_;
  std::vector<Display> displays_;
  std::optional<bool> overview_ = false;
};

}  // namespace korvane::platform
