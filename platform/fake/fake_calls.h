#pragma once
// The call record shared by the test doubles: every call as one line of text
// ("focus float-abc"), scripted failures, and the calls that were made off the
// event-loop thread by interfaces that must be used there. Thread-safe.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/types.h"

namespace korvane::platform {

class FakeCalls {
 public:
  // `loop`: when given, calls recorded with `on_loop` made elsewhere are noted.
  explicit FakeCalls(const EventLoop* loop = nullptr) : loop_(loop) {}

  // Every later call matching `op` fails with `error`. `op` is an operation name
  // ("focus") or a whole call line ("focus float-abc").
  void fail(std::string op, std::string error);
  // Only the next matching call fails.
  void fail_once(std::string op, std::string error);
  void clear_failures();

  std::vector<std::string> calls() const;
  bool called(std::string_view line) const;
  std::size_t count(std::string_view line) const;
  void clear();
  // Lines of calls made off the event-loop thread by loop-thread-only interfaces.
  std::vector<std::string> off_loop() const;

  // For the doubles: records the call and answers the scripted failure, if any.
  std::optional<std::string> record(std::string op, std::string_view arg = {}, bool on_loop = false);

 private:
  struct Failure {
    std::string op;
    std::string error;
    bool once;
  };
  const EventLoop* loop_;
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<std::string> off_loop_;
  std::vector<Failure> failures_;
};

// Result of a recorded call: the scripted failure or `value`.
template <class T>
Result<T> fake_result(const std::optional<std::string>& failure, T value) {
  if (failure) return std::unexpected(*failure);
  return value;
}
inline Result<void> fake_result(const std::optional<std::string>& failure) {
  if (failure) return std::unexpected(*failure);
  return {};
}

}  // namespace korvane::platform
