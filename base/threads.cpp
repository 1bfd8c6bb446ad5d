#include "base/threads.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/os_error.h"

namespace korvane {
namespace {
std::atomic<int> failures_to_make{0};
}  // namespace

std::expected<void, std::string> start_detached(std::function<void()> fn) {
  int left = failures_to_make.load();
  while (left > 0 && !failures_to_make.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) return std::unexpected(os_error_text(EAGAIN));
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(os_error_text(e.code().value()));
  }
  return {};
}

void fail_next_thread_starts(int count) { failures_to_make.store(count); }

}  // namespace korvane
