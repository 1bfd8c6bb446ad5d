#include "platform/loop/queue_loop.h"

#include <cstdio>
#include <exception>

namespace korvane::platform {

QueueEventLoop::QueueEventLoop() : owner_(std::this_thread::get_id()) {}

QueueEventLoop::~QueueEventLoop() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: dropping a `call` task wakes its waiter.
}

void QueueEventLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(Item{std::move(fn), std::nullopt});
  }
  cv_.notify_one();
}

bool QueueEventLoop::on_loop_thread() const { return owner_.load() == std::this_thread::get_id(); }

void QueueEventLoop::run_task(std::function<void()>& fn) {
  if (!fn) return;
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "event loop: a task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "event loop: a task failed\n");
  }
}

int QueueEventLoop::run() {
  owner_.store(std::this_thread::get_id());
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return !queue_.empty(); });
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.quit) return *item.quit;
    lock.unlock();
    run_task(item.fn);
    item.fn = nullptr;  // captured state goes before the next task runs
    lock.lock();
  }
}

void QueueEventLoop::quit(int exit_code) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(Item{nullptr, exit_code});
    quit_code_ = exit_code;
  }
  cv_.notify_one();
}

std::size_t QueueEventLoop::run_pending() {
  owner_.store(std::this_thread::get_id());
  std::unique_lock lock(mu_);
  std::size_t budget = queue_.size();
  std::size_t ran = 0;
  while (budget-- > 0 && !queue_.empty() && !queue_.front().quit) {
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(item.fn);
    item.fn = nullptr;
    ++ran;
    lock.lock();
  }
  return ran;
}

std::size_t QueueEventLoop::pending() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

std::optional<int> QueueEventLoop::quit_requested() const {
  std::lock_guard lock(mu_);
  return quit_code_;
}

}  // namespace korvane::platform
