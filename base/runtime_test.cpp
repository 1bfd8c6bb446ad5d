#include "base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <stdexcept>
#include <vector>

#include "base/test_support.h"
#include "base/threads.h"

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

TEST(Runtime, NoThreadLeftNeverAborts) {
  // The child has no thread to make, as when other processes of the user hold
  // the last slots: the runtime still builds, runs what its callers wait for in
  // them, refuses the rest with a sentence, and ends.
  EXPECT_EXIT(
      {
        if (!testing_support::no_threads_left()) std::_Exit(3);
        {
          Runtime runtime(4);
          if (runtime.spawn_blocking([] { return 7; }).get() != 7) std::_Exit(4);
          bool ran = false;
          auto spawned = runtime.spawn([&] { ran = true; });
          if (spawned || spawned.error().empty() || ran) std::_Exit(5);
          if (runtime.run_blocking([] {})) std::_Exit(6);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Runtime, ThreadsThatCouldNotStartAreStartedLater) {
  fail_next_thread_starts(1000);
  Runtime runtime(2);
  EXPECT_FALSE(runtime.spawn([] {}));
  fail_next_thread_starts(0);
  std::promise<void> done;
  ASSERT_TRUE(runtime.spawn([&] { done.set_value(); }));
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST(Runtime, BlockingWorkGoesToTheWorkersWhenNoThreadCanStart) {
  Runtime runtime(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(runtime.run_blocking([released] { released.wait(); }));
  fail_next_thread_starts(1000);
  // Not behind the busy blocking thread: a worker runs it.
  std::promise<void> second;
  ASSERT_TRUE(runtime.run_blocking([&] { second.set_value(); }));
  EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // A caller that waits anyway runs its work itself.
  EXPECT_EQ(runtime.spawn_blocking([] { return 5; }).get(), 5);
  fail_next_thread_starts(0);
  release.set_value();
}

TEST(Runtime, BlockingWorkStartedOnABlockingThreadRunsThere) {
  Runtime runtime(1);
  auto outer = runtime.spawn_blocking([&runtime] {
    const auto here = std::this_thread::get_id();
    return runtime.spawn_blocking([] { return std::this_thread::get_id(); }).get() == here;
  });
  EXPECT_TRUE(outer.get());
}

}  // namespace
}  // namespace korvane
