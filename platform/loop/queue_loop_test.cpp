#include "platform/loop/queue_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace korvane::platform {
namespace {

TEST(QueueEventLoop, RunsTasksInOrderAndReturnsTheQuitCode) {
  QueueEventLoop loop;
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) loop.post([&seen, i] { seen.push_back(i); });
  loop.quit(7);
  loop.post([&seen] { seen.push_back(-1); });  // after the quit: left for a later run

  int code = -99;
  std::thread runner([&] { code = loop.run(); });
  runner.join();

  EXPECT_EQ(code, 7);
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(loop.pending(), 1u);
  EXPECT_EQ(loop.quit_requested(), 7);

  loop.quit(3);
  EXPECT_EQ(loop.run(), 3);
  EXPECT_EQ(seen.back(), -1);
}

TEST(QueueEventLoop, CallFromAnotherThreadRunsOnTheLoopAndReturnsItsValue) {
  QueueEventLoop loop;
  std::promise<std::thread::id> loop_id;
  std::promise<int> code;
  // Announced from inside run(), once the runner has taken the loop over.
  loop.post([&] { loop_id.set_value(std::this_thread::get_id()); });
  std::thread runner([&] { code.set_value(loop.run()); });
  auto id = loop_id.get_future().get();

  EXPECT_FALSE(loop.on_loop_thread());
  auto [ran_on, inside] = loop.call([&] { return std::pair{std::this_thread::get_id(), loop.on_loop_thread()}; });
  EXPECT_EQ(ran_on, id);
  EXPECT_TRUE(inside);
  // An exception of the task comes back to the caller; the loop goes on.
  EXPECT_THROW(loop.call([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
  loop.call([] {});  // void works too

  // Several threads calling at once all get their own answers.
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 8; ++i)
    answers.push_back(std::async(std::launch::async, [&loop, i] { return loop.call([i] { return i * i; }); }));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(answers[i].get(), i * i);

  loop.quit(0);
  runner.join();
  EXPECT_EQ(code.get_future().get(), 0);
}

TEST(QueueEventLoop, CallOnTheLoopThreadRunsInlineWithoutDeadlock) {
  QueueEventLoop loop;
  int inner = 0;
  loop.post([&] {
    inner = loop.call([&] { return loop.call([] { return 41; }) + 1; });
    loop.quit(5);
  });
  std::thread runner([&] { EXPECT_EQ(loop.run(), 5); });
  runner.join();
  EXPECT_EQ(inner, 42);
}

TEST(QueueEventLoop, ConstructingThreadIsTheLoopThreadUntilAnotherRunsIt) {
  QueueEventLoop loop;
  EXPECT_TRUE(loop.on_loop_thread());
  EXPECT_EQ(loop.call([] { return 3; }), 3);  // inline: nobody else runs it

  loop.quit(0);
  std::thread runner([&] { loop.run(); });
  runner.join();
  EXPECT_FALSE(loop.on_loop_thread());
}

TEST(QueueEventLoop, ThrowingTaskDoesNotStopTheLoop) {
  QueueEventLoop loop;
  bool after = false;
  loop.post([] { throw std::runtime_error("task failure"); });
  loop.post([&] { after = true; });
  loop.quit(1);
  EXPECT_EQ(loop.run(), 1);
  EXPECT_TRUE(after);
}

TEST(QueueEventLoop, RunPendingStopsAtAQuitRequest) {
  QueueEventLoop loop;
  int n = 0;
  loop.post([&] { ++n; });
  loop.post([&] {
    ++n;
    loop.post([&] { n += 100; });  // queued behind: not in this round
  });
  EXPECT_EQ(loop.run_pending(), 2u);
  EXPECT_EQ(n, 2);
  loop.quit(9);
  loop.post([&] { n += 1000; });
  EXPECT_EQ(loop.run_pending(), 1u);  // the task before the quit only
  EXPECT_EQ(n, 102);
  EXPECT_EQ(loop.run(), 9);
}

TEST(QueueEventLoop, CallWaitingOnADroppedLoopThrowsInsteadOfHanging) {
  auto loop = std::make_unique<QueueEventLoop>();
  auto waiting = std::async(std::launch::async, [&] { return loop->call([] { return 1; }); });
  while (loop->pending() == 0) std::this_thread::yield();
  loop.reset();  // nobody ran it
  EXPECT_THROW(waiting.get(), std::future_error);
}

}  // namespace
}  // namespace korvane::platform
