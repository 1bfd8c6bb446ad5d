#pragma once
// The event-loop thread ("main") owns every window, web view, menu and the tray.
#include <functional>
#include <future>
#include <memory>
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
  // already there. An exception of `fn` comes back to the caller. When the loop
  // drops the task without running it (the loop is gone), this throws
  // std::future_error (broken promise) instead of waiting for ever.
  template <class F>
  auto call(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_loop_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    post([task = std::move(task)] { (*task)(); });  // the queue owns it alone
    return fut.get();
  }
  // The same, but a loop that is gone (the process is ending, or the host has
  // none) gives the result type's default value instead of the exception.
  template <class F>
  auto call_or_default(F fn) -> std::invoke_result_t<F> {
    try {
      return call(std::move(fn));
    } catch (const std::future_error&) {
      return std::invoke_result_t<F>();
    }
  }
};

}  // namespace korvane::platform
