#include "base/pieces.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/threads.h"

namespace korvane {
namespace {

// Every item is visited exactly once, however the items split into pieces and
// whether or not the pieces' threads can start.
TEST(ForEachPiece, VisitsEveryItemOnce) {
  const struct {
    std::size_t count, per_thread;
    int failed_starts;
  } cases[] = {{0, 4, 0}, {1, 4, 0}, {3, 4, 0}, {4, 4, 0}, {1001, 4, 0}, {1001, 1000, 0}, {1001, 4, 2}, {1001, 0, 0}};
  for (const auto& c : cases) {
    fail_next_thread_starts(c.failed_starts);
    std::vector<std::atomic<int>> seen(c.count);
    for_each_piece(c.count, c.per_thread, [&](std::size_t from, std::size_t to) {
      EXPECT_LE(from, to);
      for (std::size_t i = from; i < to; ++i) ++seen[i];
    });
    fail_next_thread_starts(0);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i].load(), 1) << c.count << " item " << i;
  }
}

// A process kept to one processor gains nothing from threads: every piece runs
// on the caller's.
TEST(ForEachPiece, OneUsableProcessorRunsEveryPieceOnTheCallersThread) {
  cpu_set_t kept;
  ASSERT_EQ(::sched_getaffinity(0, sizeof kept, &kept), 0);
  int first = 0;
  while (!CPU_ISSET(first, &kept)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for_each_piece(1001, 4, [&](std::size_t, std::size_t) {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  ASSERT_EQ(::sched_setaffinity(0, sizeof kept, &kept), 0);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A piece's exception reaches the caller once every piece has ended (a thread
// left running would end the process).
TEST(ForEachPiece, APiecesFailureReachesTheCaller) {
  EXPECT_THROW(for_each_piece(4000, 10,
                              [&](std::size_t from, std::size_t) {
                                if (from == 0) throw std::runtime_error("bad piece");
                              }),
               std::runtime_error);
}

}  // namespace
}  // namespace korvane
