#include "platform/web/web_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korvane::platform {
namespace {

// The window list is read on the network thread while the event loop opens and
// closes windows: each read sees a window whole or not at all, and what the
// loop's listeners see stays in order.
TEST(WebWindowsReads, AnyThreadReadsWhileWindowsOpenAndClose) {
  std::atomic<int> sent{0};
  WebWindows windows([&](const std::string&, const std::string&, const json&) { ++sent; });
  ASSERT_TRUE(windows.create({.label = "main", .title = "Korvane"}));
  std::vector<std::string> destroyed;
  // A listener asks about the windows, as the window code's listeners do.
  windows.add_window_listener([&](WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::destroyed) {
      EXPECT_FALSE(windows.exists(e.label));
      destroyed.push_back(e.label);
    }
  });

  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        for (const std::string& label : windows.labels()) {
          auto title = windows.title(label);
          // Gone since the list was taken, or there with the title it was made with.
          if (title && *title != (label == "main" ? "Korvane" : "agent " + label)) ++bad;
          (void)windows.is_focused(label);
          (void)windows.frame(label);
        }
        if (!windows.exists("main")) ++bad;
      }
    });
  }
  constexpr int kRounds = 2000;
  for (int i = 0; i < kRounds; ++i) {
    const std::string label = "float-" + std::to_string(i % 7);
    WindowOptions options{.label = label, .title = "agent " + label};
    ASSERT_TRUE(windows.create(options));
    ASSERT_TRUE(windows.set_inner_size(label, 400 + i, 300));
    ASSERT_TRUE(windows.navigate(label, "https://example.com/" + std::to_string(i)));
    if (i % 2) {
      ASSERT_TRUE(windows.close(label));
    } else {
      windows.page_closed(label);
    }
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(destroyed.size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(windows.labels(), std::vector<std::string>{"main"});
  // Each create of a secondary window and each address opened in one went to the page.
  EXPECT_GE(sent.load(), 2 * kRounds);
}

}  // namespace
}  // namespace korvane::platform
