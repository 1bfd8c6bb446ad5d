#pragma once
// The event-loop thread ("main") owns every window, web view, menu and the tray.
#include <functional>
#include <future>
#include <type_traits>

namespace korvane::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues `fn` to run on the event-loop thread, in FIFO order; never blocks.
  virtual void post(std::function<void()> fn) = 0;
  // True on the event-loop thread.
  virtual bool on_loop_thread() const = 0;
  // Runs the loop on the calling thread until quit; returns the exit code.
  virtual int run() = 0;
  virtual void quit(int exit_code) = 0;

  // Runs `fn` on the event-loop thread and waits for its result; inline when
  // already there.
  template <class F>
  auto call(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_loop_thread()) return fn();
    std::packaged_task<R()> task(std::move(fn));
    auto fut = task.get_future();
    post([&task] { task(); });
    return fut.get();
  }
};

}  // namespace korvane::platform
