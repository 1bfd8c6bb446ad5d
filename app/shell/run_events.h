#pragma once
// Run events: the exit request, the exit itself with its one-time work, and the
// user asking for the application again (a second launch).
#include <atomic>

#include "app/app.h"
#include "app/env_view.h"
#include "app/shell/shell_services.h"

namespace korvane {

// Set at the first exit request or exit, never cleared. The windows.json saver
// stops writing once it is set.
extern std::atomic<bool> QUITTING;

struct RunEvent {
  enum class Kind { exit_requested, exit, reopen, other };
  Kind kind = Kind::other;
  bool any_window_visible = false;  // reopen only
};

// Event-loop thread. At exit, unless in preview mode: attached.json is written
// empty, the Underway hold is released, and a verified staged build is swapped in
// after the process has ended.
void on_run_event(App& app, const ShellServices& services, const RunEvent& event,
                  const EnvView& env = EnvView::process());

}  // namespace korvane
