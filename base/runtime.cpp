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

#include "base/threads.h"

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
  unsigned target_workers = 0;
  unsigned live_workers = 0;

  // Worker pool: a fixed number of threads over one queue (one that could not
  // be started is tried again at the next spawn).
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

  // The runtime whose blocking pool the current thread belongs to.
  static inline thread_local const Impl* blocking_owner = nullptr;

  // Called with the lock held.
  void start_worker_locked() {
    auto t = start_thread([this] { worker_loop(); });
    if (!t) return;
    ++live_workers;
    workers.push_back(std::move(*t));
  }

  // Called with the lock held, the work already queued: wakes an idle blocking
  // thread or starts one; the system's sentence when neither can take it.
  std::expected<void, std::string> serve_blocking_locked() {
    if (idle_blocking >= blocking_queue.size()) {
      blocking_cv.notify_one();
      return {};
    }
    auto t = start_thread([this] { blocking_loop(); });
    if (!t) return std::unexpected(std::move(t.error()));
    const auto id = t->get_id();
    blocking_threads.emplace(id, std::move(*t));
    return {};
  }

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
    blocking_owner = this;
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
  std::lock_guard lock(impl_->mutex);
  impl_->target_workers = workers != 0 ? workers : std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < impl_->target_workers; ++i) impl_->start_worker_locked();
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

std::expected<void, std::string> Runtime::spawn(std::function<void()> fn) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->stopping && impl_->live_workers < impl_->target_workers) impl_->start_worker_locked();
    if (impl_->live_workers > 0) {
      impl_->worker_queue.push_back(std::move(fn));
      fn = nullptr;
    }
  }
  if (!fn) {
    impl_->worker_cv.notify_one();
    return {};
  }
  // No worker: shutting down (a task started by blocking work still runs), or
  // none could be started.
  return run_blocking(std::move(fn));
}

std::expected<void, std::string> Runtime::run_blocking(std::function<void()> fn) {
  impl_->join_retired();
  std::unique_lock lock(impl_->mutex);
  impl_->blocking_queue.push_back(std::move(fn));
  auto served = impl_->serve_blocking_locked();
  if (served) return {};
  fn = std::move(impl_->blocking_queue.back());
  impl_->blocking_queue.pop_back();
  // No thread can be made, so no program can start either and the work ends
  // soon: a worker takes it, else a busy blocking thread once it is free.
  if (impl_->live_workers > 0) {
    impl_->worker_queue.push_back(std::move(fn));
    lock.unlock();
    impl_->worker_cv.notify_one();
    return {};
  }
  if (impl_->blocking_threads.empty()) return served;
  impl_->blocking_queue.push_back(std::move(fn));
  return {};
}

bool Runtime::hand_to_idle_or_new(std::function<void()> fn) {
  if (Impl::blocking_owner == impl_) return false;
  impl_->join_retired();
  std::lock_guard lock(impl_->mutex);
  impl_->blocking_queue.push_back(std::move(fn));
  if (impl_->serve_blocking_locked()) return true;
  impl_->blocking_queue.pop_back();
  return false;
}

}  // namespace korvane
