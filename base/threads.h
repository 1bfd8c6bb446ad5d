#pragma once
// Every thread of the program starts here, as an operation that can fail: when
// the system has no thread left (other processes of the user hold the last
// slots) the caller gets the sentence, never an exception in a place (a
// destructor, an error path, a timer) that cannot take one.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace korvane {

// A detached thread running `fn`, or the system's sentence.
std::expected<void, std::string> start_detached(std::function<void()> fn);

// The same for a duty that simply does not run when no thread is left: the
// failure goes to standard error as "korvane: <what> did not start: <sentence>".
// True when the thread started.
bool start_detached_or_log(std::string_view what, std::function<void()> fn);

// A joinable thread running `fn`, or the system's sentence.
std::expected<std::thread, std::string> start_thread(std::function<void()> fn);

// The same as a thread joined where it goes out of scope (also when the scope
// is left by an exception).
std::expected<std::jthread, std::string> start_jthread(std::function<void()> fn);

// Tests: the next `count` starts fail as they do when no thread can be made.
void fail_next_thread_starts(int count);

}  // namespace korvane
