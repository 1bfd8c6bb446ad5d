#include "app/shell/run_events.h"

#include <unistd.h>

#include <climits>

#include "app/folders.h"
#include "app/shell/staged_swap.h"

namespace korvane {

std::atomic<bool> QUITTING{false};

namespace {

std::filesystem::path running_executable() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(buf, static_cast<std::size_t>(n)));
}

}  // namespace

void on_run_event(App& app, const ShellServices& services, const RunEvent& event, const EnvView& env) {
  switch (event.kind) {
    case RunEvent::Kind::exit_requested:
      QUITTING.store(true);
      if (services.mark_quitting) services.mark_quitting(app);
      break;
    case RunEvent::Kind::exit: {
      QUITTING.store(true);
      if (services.mark_quitting) services.mark_quitting(app);
      if (env.present("KORVANE_PREVIEW")) break;
      if (services.write_attached_empty) services.write_attached_empty();
      if (services.release_hold) services.release_hold(app);
      const auto exe = running_executable();
      if (!exe.empty()) start_staged_swap(exe, log_dir(env));
      break;
    }
    case RunEvent::Kind::reopen: {
      const bool main_shown = !services.main_window_shown || services.main_window_shown(app);
      if ((!event.any_window_visible || !main_shown) && services.show_main_window) services.show_main_window(app);
      break;
    }
    case RunEvent::Kind::other:
      break;
  }
}

}  // namespace korvane
