#pragma once
// A host-independent event loop: a FIFO queue of tasks run by whichever thread
// calls run(). Used by the browser host and by the test fake.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/event_loop.h"

namespace korvane::platform {

class QueueEventLoop final : public EventLoop {
 public:
  // The constructing thread counts as the loop thread until a thread calls run()
  // or run_pending(); from then on the last such thread does. So a test that
  // never runs the loop gets `call` inline on its own thread.
  QueueEventLoop();
  // Tasks still queued are dropped; a `call` waiting on one of them throws.
  ~QueueEventLoop() override;
  QueueEventLoop(const QueueEventLoop&) = delete;
  QueueEventLoop& operator=(const QueueEventLoop&) = delete;

  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override;
  // Runs tasks in FIFO order until it reaches a quit request, and returns its
  // code. A task that throws is reported on stderr and the loop goes on.
  int run() override;
  // Asks run() to return `exit_code` once the tasks posted before this call have
  // run; tasks posted later stay queued for a later run. Never blocks.
  void quit(int exit_code) override;

  // Runs, on the calling thread, the tasks queued before this call, stopping at a
  // quit request (which stays queued). Returns how many ran. For tests and hosts
  // that drive the loop from another loop.
  std::size_t run_pending();
  // Tasks and quit requests waiting.
  std::size_t pending() const;
  // The code of the last quit request, once quit() was called.
  std::optional<int> quit_requested() const;

 private:
  struct Item {
    std::function<void()> fn;
    std::optional<int> quit;
  };
  static void run_task(std::function<void()>& fn);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  std::optional<int> quit_code_;
  std::atomic<std::thread::id> owner_;
};

}  // namespace korvane::platform
