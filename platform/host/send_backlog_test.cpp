#include "platform/host/send_backlog.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t MiB = std::size_t{1} << 20;

// Each case adds its bytes at t0, then the page takes `taken` bytes at `taken_at`
// (or nothing); is the page stalled at `at`?
TEST(SendBacklog, APageIsCutOnlyWhenItHoldsMuchAndTakesNothing) {
  struct Case {
    const char* what;
    std::size_t added;
    std::size_t taken;
    std::chrono::seconds taken_at;
    std::chrono::seconds at;
    bool stalled;
  } cases[] = {
      {"a 30 MiB answer just queued", 30 * MiB, 0, 0s, 1s, false},
      {"a 30 MiB answer not taken for the grace time", 30 * MiB, 0, 0s, kPageStallGrace, true},
      {"a 30 MiB answer taken slowly: a part just now", 30 * MiB, 1 * MiB, 20s, 21s, false},
      {"a small queue never taken", 8 * MiB, 0, 0s, 600s, false},
      {"past the hard bound however recently it took", kPageQueueMax + 2, 1, 1s, 1s, true},
  };
  for (const auto& c : cases) {
    const SendBacklog::Clock::time_point t0{};
    SendBacklog b;
    b.add(c.added, t0);
    if (c.taken) b.take(c.taken, t0 + c.taken_at);
    EXPECT_EQ(b.stalled(t0 + c.at), c.stalled) << c.what;
  }
}

TEST(SendBacklog, TheWaitStartsWithTheFirstByteHeld) {
  const SendBacklog::Clock::time_point t0{};
  SendBacklog b;
  b.add(1, t0);
  b.take(1, t0);
  EXPECT_EQ(b.queued(), 0u);
  // Idle for an hour, then a large answer: nothing has waited yet.
  b.add(40 * MiB, t0 + 3600s);
  EXPECT_FALSE(b.stalled(t0 + 3601s));
  b.progress(t0 + 3610s);
  EXPECT_FALSE(b.stalled(t0 + 3620s));
  EXPECT_TRUE(b.stalled(t0 + 3610s + kPageStallGrace));
}

// A web view runs an event whole: one being run is no stall however long it
// takes, while as much again waiting behind it is.
TEST(SendBacklog, TheMessageBeingRunIsNotAStall) {
  const SendBacklog::Clock::time_point t0{};
  SendBacklog b;
  b.add(24 * MiB, t0);
  b.add(1024, t0);
  EXPECT_FALSE(b.stalled(t0 + 2 * kPageStallGrace, 24 * MiB));
  b.add(20 * MiB, t0);
  EXPECT_TRUE(b.stalled(t0 + 2 * kPageStallGrace, 24 * MiB));
}

}  // namespace
}  // namespace korvane::platform
