#include "base/threads.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/os_error.h"

namespace korvane {
namespace {

std::atomic<int> failures_to_make{0};

bool injected_failure() {
  int left = failures_to_make.load();
  while (left > 0 && !failures_to_make.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

}  // namespace

std::expected<std::thread, std::string> start_thread(std::function<void()> fn) {
  if (injected_failure()) return std::unexpected(os_error_text(EAGAIN));
  try {
    return std::thread(std::move(fn));
  } catch (const std::system_error& e) {
    return std::unexpected(os_error_text(e.code().value()));
  }
}

std::expected<std::jthread, std::string> start_jthread(std::function<void()> fn) {
  if (injected_failure()) return std::unexpected(os_error_text(EAGAIN));
  try {
    return std::jthread(std::move(fn));
  } catch (const std::system_error& e) {
    return std::unexpected(os_error_text(e.code().value()));
  }
}

std::expected<void, std::string> start_detached(std::function<void()> fn) {
  auto thread = start_thread(std::move(fn));
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->detach();
  return {};
}

bool start_detached_or_log(std::string_view what, std::function<void()> fn) {
  auto started = start_detached(std::move(fn));
  if (started) return true;
  std::fprintf(stderr, "korvane: %.*s did not start: %s\n", static_cast<int>(what.size()), what.data(),
               started.error().c_str());
  return false;
}

void fail_next_thread_starts(int count) { failures_to_make.store(count); }

}  // namespace korvane
