#include "base/caller_page.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane {
namespace {

TEST(CallerPage, ReleasesRunOnceWhenThePageGoes) {
  CallerPage page;
  int ran = 0;
  const auto kept = page.on_end([&] { ++ran; });
  const auto dropped = page.on_end([&] { ran += 100; });
  page.forget(dropped);
  EXPECT_NE(kept, 0u);
  page.end();
  page.end();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(page.gone());
  // Registered after the end: released at once.
  EXPECT_EQ(page.on_end([&] { ++ran; }), 0u);
  EXPECT_EQ(ran, 2);
}

// Only what a page still holds when it goes is released, once per hold; what it
// gave back, and what other pages hold, stays.
TEST(PageHolds, AGonePageReleasesWhatItAloneStillHeld) {
  std::vector<std::string> released;
  PageHolds holds([&](const std::string& key) { released.push_back(key); });
  auto a = std::make_shared<CallerPage>();
  auto b = std::make_shared<CallerPage>();
  holds.hold(a, "x");
  holds.hold(a, "x");
  holds.hold(a, "y");
  holds.hold(a, "z");
  holds.hold(b, "x");
  EXPECT_TRUE(holds.give_back(a, "z"));
  EXPECT_FALSE(holds.give_back(a, "z"));
  EXPECT_FALSE(holds.give_back(b, "y"));
  EXPECT_EQ(holds.held("x"), 3u);
  a->end();
  EXPECT_EQ(released, (std::vector<std::string>{"x", "x", "y"}));
  EXPECT_EQ(holds.held("x"), 1u);
  // A page that gave everything back releases nothing.
  EXPECT_TRUE(holds.give_back(b, "x"));
  b->end();
  EXPECT_EQ(released.size(), 3u);
  // Holds gone with their keeper are never released.
  auto c = std::make_shared<CallerPage>();
  {
    PageHolds gone_with([&](const std::string& key) { released.push_back(key); });
    gone_with.hold(c, "w");
  }
  c->end();
  EXPECT_EQ(released.size(), 3u);
}

}  // namespace
}  // namespace korvane
