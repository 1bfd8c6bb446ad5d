#pragma once
// The application's run with a window host, from the built configuration to the
// end of the event loop: picks the host (a second desktop launch hands over to the
// running instance and ends), installs its facilities, the command dispatch, the
// setup hook and the run-event handler, and runs the loop.
#include <functional>

#include "app/app.h"
#include "app/shell/shell_services.h"
#include "base/invocation.h"
#include "config/app_config.h"

namespace korvane {

struct HostedRun {
  const AppContext* context = nullptr;
  std::function<void(App&)> register_states;         // the managed states, in order
  std::function<void(App&, Invocation&&)> dispatch;  // the command dispatch
  // Commands a host may run on the thread their call came in on; the flag
  // says whether the host's windows may be read from any thread.
  std::function<bool(std::string_view, bool windows_read_anywhere)> runs_on_any_thread;
  std::function<ShellServices()> services = default_shell_services;
  std::function<void(App&)> before_loop;  // e.g. warming the login-shell PATH
  // Receives the application-menu handler, for commands that fire menu ids.
  std::function<void(std::function<void(App&, const std::string&)>)> register_menu_handler;
};

// Returns the process's exit code.
int run_hosted(const HostedRun& run);

}  // namespace korvane
