#pragma once
// Starting a detached thread as an operation that can fail: when the system has
// no thread left the caller gets the sentence, never an exception in a place
// (a destructor, an error path) that cannot take one.
#include <atomic>
#include <expected>
#include <functional>
#include <string>

namespace korvane {

std::expected<void, std::string> start_detached(std::function<void()> fn);

// Tests: the next `count` starts fail as they do when no thread can be made.
void fail_next_thread_starts(int count);

}  // namespace korvane
