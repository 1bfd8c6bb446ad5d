#include "app/startup/hosted_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/folders.h"
#include "app/shell/app_menu.h"
#include "app/shell/run_events.h"
#include "app/shell/setup_hook.h"
#include "app/startup/web_address.h"
#include "app/startup/window_host.h"
#include "base/runtime.h"
#include "base/threads.h"

namespace korvane {
namespace {

int g_quit_pipe = -1;

void on_quit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(g_quit_pipe, &byte, 1);
  errno = saved;
}

// SIGINT and SIGTERM end the event loop in order (the exit work runs). Without a
// thread to watch for them they keep their default: the process ends at once.
void quit_loop_on_signals(platform::EventLoop& loop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const bool watching = start_detached_or_log("the quit signal watcher", [&loop, fd = fds[0]] {
    char byte;
    while (true) {
      const ssize_t n = ::read(fd, &byte, 1);
      if (n > 0) break;
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    loop.quit(0);
  });
  if (!watching) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  g_quit_pipe = fds[1];
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int run_hosted(const HostedRun& r) {
  const AppContext& ctx = *r.context;
  HostSettings settings;
  settings.context = &ctx;
  settings.artifacts_root = [] { return korvane_dir() / "artifacts"; };
  if (auto data = data_dir()) settings.website_data = *data / "webview";
  settings.web_port = web_port_setting();
  settings.web_address_file = kept_web_address_file();

  auto made = make_window_host(pick_host(), settings);
  if (!made) {
    std::fprintf(stderr, "error while building Korvane: %s\n", made.error().c_str());
    return 101;
  }
  // The host lives until the process ends, as the application does: threads
  // still at work when the loop ends (the agents poll, the watchers) emit
  // through it and post to its loop until the process exits under them.
  WindowHost* host = made->release();
  if (auto status = host->hand_over_to_running_instance()) return *status;

  // The application lives until the process ends; nothing frees it.
  auto* app = new App();
  if (r.register_states) r.register_states(*app);
  host->install(*app);
  app->runtime = new Runtime();
  std::function<bool(std::string_view)> any_thread;
  if (r.runs_on_any_thread) {
    any_thread = [f = r.runs_on_any_thread, windows = host->windows_read_anywhere()](std::string_view name) {
      return f(name, windows);
    };
  }
  host->set_dispatch([app, dispatch = r.dispatch](Invocation&& inv) { dispatch(*app, std::move(inv)); },
                     std::move(any_thread));
  set_issue_identity(ctx.identity.repository, ctx.identity.version);
  auto services = std::make_shared<const ShellServices>(r.services());
  if (r.register_menu_handler) {
    r.register_menu_handler([services](App& a, const std::string& id) { on_menu_event(a, *services, id); });
  }
  if (r.before_loop) r.before_loop(*app);
  quit_loop_on_signals(*app->platform.loop);
  return host->run(
      *app, [app, &ctx, services] { return setup_app(*app, ctx, services); },
      [app, services](const RunEvent& e) { on_run_event(*app, *services, e); });
}

}  // namespace korvane
