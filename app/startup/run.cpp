// The whole start of the desktop application (see startup.h for the order).
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/locate_claude.h"
#include "app/shell/page_menu.h"
#include "app/startup/hosted_run.h"
#include "app/startup/product_wiring.h"
#include "app/startup/shell_wiring.h"
#include "app/startup/startup.h"
#include "base/large_buffer.h"
#include "commands/dispatch.h"
#include "config/app_config.h"

namespace korvane {

void run() {
  // Before any thread allocates: large answers and reads then never stay
  // resident in an arena once they are freed.
  fix_allocator_thresholds();
  merge_legacy_folders();

  // The embedded configuration, built on its own thread with a large stack.
  std::optional<AppContext> context;
  std::string failure = "it did not run";
  auto started = run_on_thread_with_stack("build-context", kConfigThreadStack, [&] {
    try {
      context = build_context(embedded_assets());
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!started) fail_startup("unable to create thread with 8MiB stack: " + started.error());
  if (!context) fail_startup("the generated configuration failed during its creation: " + failure);

  HostedRun r;
  r.context = &*context;
  r.register_states = register_states;
  r.dispatch = [](App& app, Invocation&& inv) { dispatch_or_reject(app, std::move(inv)); };
  r.runs_on_any_thread = runs_on_any_thread;
  // Underway and the product services: the system services, their states and
  // the shell's hooks for their threads.
  r.services = [] {
    ShellServices s = wired_shell_services();
    wire_product_services(s);
    return s;
  };
  r.before_loop = [ctx = &*context](App& app) {
    warm_login_shell_path();
    install_system_services(app);
    manage_product_services(app, *ctx);
  };
  r.register_menu_handler = [](std::function<void(App&, const std::string&)> handler) {
    set_menu_event_handler(std::move(handler));
  };
  const int code = run_hosted(r);
  // Detached background threads may still be running: leave without running
  // static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace korvane
