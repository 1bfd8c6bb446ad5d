#pragma once
// The pieces every posix_spawn call here builds the same way: argv and envp as
// the call takes them, and its file actions and attributes released on every path.
#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

#include "base/environment.h"

namespace korvane {

// argv (`program` first) and envp ("NAME=value"), each ending in a null pointer;
// owns the texts they point into.
class SpawnArgs {
 public:
  SpawnArgs(const std::string& program, const std::vector<std::string>& args, const Environment& env);
  SpawnArgs(const SpawnArgs&) = delete;
  SpawnArgs& operator=(const SpawnArgs&) = delete;
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argv_text_, env_text_;
  std::vector<char*> argv_, envp_;
};

// posix_spawn's file actions and attributes, initialised here and destroyed at
// the end of the scope.
struct SpawnResources {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnResources() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnResources() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // A session of its own (so its own process group and no controlling terminal),
  // no blocked signals and the default SIGPIPE, whatever this process has set.
  void own_session_clean_signals() {
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnResources(const SpawnResources&) = delete;
  SpawnResources& operator=(const SpawnResources&) = delete;
};

}  // namespace korvane
