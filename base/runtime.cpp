#include "base/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {
namespace {

// How long an idle blocking thread waits for more work before it retires.
constexpr auto kBlockingIdle = std::chrono::seconds(10);

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane: a background task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "korvane: a background task failed with an unknown exception\n");
  }
}

}  // namespace

struct Runtime::Impl {
  std::mutex mutex;
  bool stopping = false;
  unsigned live_workers = 0;

  // Worker pool: a fixed set of threads over one queue.
  std::condition_variable worker_cv;
  std::deque<std::function<void()>> worker_queue;
  std::vector<std::thread> workers;

  // Blocking pool: grows whenever work arrives and no thread is idle; threads
  // idle for kBlockingIdle retire and are joined by the next caller.
  std::condition_variable blocking_cv;
  std::deque<std::function<void()>> blocking_queue;
  std::map<std::thread::id, std::thread> blocking_threads;
  std::vector<std::thread> retired;
  std::size_t idle_blocking = 0;

  void worker_loop() {
    std::unique_lock lock(mutex);
    while (true) {
      worker_cv.wait(lock, [&] { return stopping || !worker_queue.empty(); });
      if (worker_queue.empty()) {  // stopping and drained
        --live_workers;
        return;
      }
      auto task = std::move(worker_queue.front());
      worker_queue.pop_front();
      lock.unlock();
      run_guarded(task);
      lock.lock();
    }
  }

  void blocking_loop() {
    std::unique_lock lock(mutex);
    while (true) {
      ++idle_blocking;
      const bool woke = blocking_cv.wait_for(lock, kBlockingIdle, [&] { return stopping || !blocking_queue.empty(); });
      --idle_blocking;
      if (blocking_queue.empty()) {
        if (!woke && !stopping) {
          // Retire: hand our own handle over for joining.
          auto self = blocking_threads.find(std::this_thread::get_id());
          if (self != blocking_threads.end()) {
            retired.push_back(std::move(self->second));
            blocking_threads.erase(self);
          }
          return;
        }
        if (stopping) return;
        continue;
      }
      auto task = std::move(blocking_queue.front());
      blocking_queue.pop_front();
      lock.unlock();
      run_guarded(task);
      lock.lock();
    }
  }

  // Joins retired threads; called without the lock held.
  void join_retired() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mutex);
      done.swap(retired);
    }
    for (auto& t : done) t.join();
  }
};

Runtime::Runtime(unsigned workers) : impl_(new Impl) {
  unsigned count = workers != 0 ? workers : std::max(2u, std::thread::hardware_concurrency());
  std::lock_guard lock(impl_->mutex);
  impl_->live_workers = count;
  for (unsigned i = 0; i < count; ++i) impl_->workers.emplace_back([this] { impl_->worker_loop(); });
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->worker_cv.notify_all();
  impl_->blocking_cv.notify_all();
  for (auto& t : impl_->workers) t.join();
  // Blocking threads finish the queue, then leave; none retires once stopping.
  // Tasks may still start more blocking work, so repeat until none is left.
  while (true) {
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread> retired;
    {
      std::lock_guard lock(impl_->mutex);
      threads.swap(impl_->blocking_threads);
      retired.swap(impl_->retired);
    }
    if (threads.empty() && retired.empty()) break;
    for (auto& [id, t] : threads) t.join();
    for (auto& t : retired) t.join();
  }
  delete impl_;
}

void Runtime::spawn(std::function<void()> fn) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->live_workers > 0) {
      impl_->worker_queue.push_back(std::move(fn));
      fn = nullptr;
    }
  }
  // Shutting down with the workers gone: a task started by blocking work still runs.
  if (fn) {
    run_blocking(std::move(fn));
  } else {
    impl_->worker_cv.notify_one();
  }
}

void Runtime::run_blocking(std::function<void()> fn) {
  impl_->join_retired();
  std::lock_guard lock(impl_->mutex);
  impl_->blocking_queue.push_back(std::move(fn));
  if (impl_->idle_blocking >= impl_->blocking_queue.size()) {
    impl_->blocking_cv.notify_one();
    return;
  }
  std::thread t([this] { impl_->blocking_loop(); });
  impl_->blocking_threads.emplace(t.get_id(), std::move(t));
}

}  // namespace korvane
