#pragma once
// The asynchronous runtime: a worker pool for asynchronous commands and a separate
// blocking pool that can hold many long waits (disk scans, program runs) at once.
// No thread start here can throw: when the system has no thread left, work waits
// for a thread that exists, runs in its caller, or is refused with the sentence.
#include <expected>
#include <functional>
#include <future>
#include <string>
#include <type_traits>

namespace korvane {

class Runtime {
 public:
  Runtime(unsigned workers = 0);  // 0: hardware concurrency (at least 2)
  ~Runtime();                     // finishes queued work, joins every thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `fn` on a worker thread; nothing waits for it. The error (and `fn` not
  // run) only when no thread of either pool exists and none can be started.
  std::expected<void, std::string> spawn(std::function<void()> fn);
  // Runs `fn` on the blocking pool, which grows whenever no thread of it is idle;
  // nothing waits for it. When no thread can be made (so no program can start
  // either), a worker runs `fn`, else a busy blocking thread once it is free;
  // the error (and `fn` not run) only when neither pool has a thread.
  std::expected<void, std::string> run_blocking(std::function<void()> fn);
  // Runs `fn` on the blocking pool and gives its result. The caller waits anyway,
  // so `fn` runs right in it when it is a blocking thread itself, or when no
  // blocking thread is idle and none can be started.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    if (!hand_to_idle_or_new([task] { (*task)(); })) (*task)();
    return fut;
  }

 private:
  // Queues `fn` when a blocking thread is idle or a new one starts; false (and
  // `fn` not queued) otherwise, or when called on a blocking thread.
  bool hand_to_idle_or_new(std::function<void()> fn);
  struct Impl;
  Impl* impl_;
};

}  // namespace korvane
