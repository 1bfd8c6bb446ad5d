#pragma once
// Start-up of the desktop application, in its fixed order:
//   1. locale: every child gets LANG by default (base/environment.h); the process
//      itself sets no variable, since libraries start threads before main
//   2./3. merge_legacy_folders (legacy_merge.h)
//   4. facilities             (the window host's)
//   5. register_states
//   6. command dispatch, setup hook, window listener (the window host's)
//   7. build_context on a thread with an 8 MiB stack
//   8. build the application
//   9. run the event loop; the process ends with its exit code.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/legacy_merge.h"

namespace korvane {

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Creates the managed states, each empty, in this order: Pending, Ptys, Handoffs,
// History, Transcripts, Underway, Tray; then PendingRestarts and WindowState.
void register_states(App& app);

// Runs `body` on a new thread named `name` with a stack of `stack_size` bytes and
// waits for it. Fails with the OS error text when the thread cannot be created.
std::expected<void, std::string> run_on_thread_with_stack(const char* name, std::size_t stack_size,
                                                          const std::function<void()>& body);

// Ends start-up: `line` on stderr, exit status 101.
[[noreturn]] void fail_startup(const std::string& line);

// The whole start of the application (run.cpp): the window host, the command
// dispatch, the setup hook and the run events; must be called on the main thread,
// first thing, and never returns.
[[noreturn]] void run();

}  // namespace korvane
