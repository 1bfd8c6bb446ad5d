#pragma once
// The asynchronous runtime: a worker pool for asynchronous commands and a separate
// blocking pool that can hold many long waits (disk scans, program runs) at once.
#include <functional>
#include <future>
#include <type_traits>

namespace korvane {

class Runtime {
 public:
  Runtime(unsigned workers = 0);  // 0: hardware concurrency (at least 2)
  ~Runtime();                     // finishes queued work, joins every thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `fn` on a worker thread; nothing waits for it.
  void spawn(std::function<void()> fn);
  // Runs `fn` on the blocking pool (grows on demand) and gives its result.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    run_blocking([task] { (*task)(); });
    return fut;
  }

 private:
  void run_blocking(std::function<void()> fn);
  struct Impl;
  Impl* impl_;
};

}  // namespace korvane
