#include "base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <stdexcept>
#include <vector>

namespace korvane {
namespace {

TEST(Runtime, BlockingPoolHoldsManyWaitsAtOnce) {
  Runtime runtime(2);
  // Every task waits until all have arrived: this only finishes when the pool
  // runs them all at the same time.
  constexpr int kTasks = 64;
  std::barrier all_waiting(kTasks);
  std::vector<std::future<int>> results;
  for (int i = 0; i < kTasks; ++i) {
    results.push_back(runtime.spawn_blocking([&all_waiting, i] {
      all_waiting.arrive_and_wait();
      return i * 2;
    }));
  }
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_EQ(results[i].wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(results[i].get(), i * 2);
  }
}

TEST(Runtime, ExceptionsReachTheFutureOrAreReported) {
  Runtime runtime(1);
  auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing.get(), std::runtime_error);

  // A throwing task on the worker pool does not take the worker down.
  testing::internal::CaptureStderr();
  runtime.spawn([] { throw std::runtime_error("worker boom"); });
  std::promise<void> done;
  runtime.spawn([&] { done.set_value(); });
  done.get_future().wait();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("worker boom"), std::string::npos);
}

TEST(Runtime, DestructorFinishesQueuedWork) {
  std::atomic<int> ran{0};
  {
    Runtime runtime(2);
    for (int i = 0; i < 100; ++i) runtime.spawn([&] { ++ran; });
    for (int i = 0; i < 10; ++i) {
      runtime.spawn_blocking([&] {
        ++ran;
        return 0;
      });
    }
    // Work started by work during shutdown still runs.
    runtime.spawn_blocking([&] {
      runtime.spawn([&] { ++ran; });
      return 0;
    });
  }
  EXPECT_EQ(ran.load(), 111);
}

}  // namespace
}  // namespace korvane
