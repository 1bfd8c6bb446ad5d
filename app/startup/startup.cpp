#include "app/startup/startup.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "agents/pending_restarts.h"
#include "agents/pty.h"
#include "base/os_error.h"
#include "services/updater.h"
#include "supervision/handoff.h"
#include "transcripts/measure.h"
#include "transcripts/transcript.h"
#include "underway/underway.h"
#include "windows/tray.h"

namespace korvane {
namespace {

struct ThreadStart {
  const char* name;
  const std::function<void()>* body;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  pthread_setname_np(pthread_self(), start->name);
  (*start->body)();
  return nullptr;
}

}  // namespace

void register_states(App& app) {
  app.states.manage(std::make_shared<Pending>());
  app.states.manage(std::make_shared<Ptys>());
  app.states.manage(std::make_shared<Handoffs>());
  app.states.manage(std::make_shared<History>());
  app.states.manage(std::make_shared<Transcripts>());
  app.states.manage(std::make_shared<Underway>());
  app.states.manage(std::make_shared<Tray>());
  app.states.manage(std::make_shared<PendingRestarts>());
  app.states.manage(std::make_shared<WindowState>());
}

std::expected<void, std::string> run_on_thread_with_stack(const char* name, std::size_t stack_size,
                                                          const std::function<void()>& body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(os_error_text(rc));
  ThreadStart start{name, &body};
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

void fail_startup(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace korvane
