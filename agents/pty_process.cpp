#include "agents/pty_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/os_error.h"
#include "base/process.h"
#include "base/spawn_args.h"
#include "base/threads.h"

namespace korvane {
namespace {

winsize to_winsize(PtySize size) {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  return ws;
}

bool directory_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The group first (what the program started), then the program itself in case it
// left its group.
void signal_group(pid_t pid, int sig) {
  if (::kill(-pid, sig) != 0) ::kill(pid, sig);
}

}  // namespace

std::expected<PtyPair, std::string> open_pty(PtySize size) {
  PtyPair pair;
  pair.primary.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.primary) return std::unexpected(last_os_error());
  if (::grantpt(pair.primary.get()) != 0 || ::unlockpt(pair.primary.get()) != 0) {
    return std::unexpected(last_os_error());
  }
  char name[128];
  if (int e = ::ptsname_r(pair.primary.get(), name, sizeof name)) return std::unexpected(os_error_text(e));
  pair.secondary_path = name;
  const winsize ws = to_winsize(size);
  if (::ioctl(pair.primary.get(), TIOCSWINSZ, &ws) != 0) return std::unexpected(last_os_error());
  // Writes must never block the caller: what the terminal cannot take at once is
  // queued by the writer. Readers poll.
  const int flags = ::fcntl(pair.primary.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pair.primary.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return std::unexpected(last_os_error());
  }
  return pair;
}

std::expected<void, std::string> resize_pty(int primary_fd, PtySize size) {
  const winsize ws = to_winsize(size);
  if (::ioctl(primary_fd, TIOCSWINSZ, &ws) != 0) return std::unexpected(last_os_error());
  return {};
}

std::expected<UniqueFd, std::string> clone_fd(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!copy) return std::unexpected(last_os_error());
  return copy;
}

std::expected<std::unique_ptr<PtyChild>, std::string> spawn_on_pty(const PtyPair& pair, const PtyCommand& command) {
  const std::string path_value = command.env.get("PATH").value_or("");
  const auto resolved = resolve_program(command.program, path_value);
  if (!resolved) {
    return std::unexpected(fmt::format("Cannot start {}: {}", command.program, os_error_text(ENOENT)));
  }

  std::filesystem::path cwd = command.cwd;
  if (!directory_at(cwd)) {
    cwd = command.env.get("HOME").value_or("/");
    if (!directory_at(cwd)) cwd = "/";
  }

  const SpawnArgs spawn_args(command.program, command.args, command.env);

  SpawnResources res;
  // A new session first, so that opening the secondary side (without O_NOCTTY)
  // makes it the controlling terminal; then it becomes the three standard streams.
  posix_spawn_file_actions_addopen(&res.actions, STDIN_FILENO, pair.secondary_path.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&res.actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&res.actions, STDIN_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&res.actions, 3);
  posix_spawn_file_actions_addchdir_np(&res.actions, cwd.c_str());
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&res.attr, &empty);
  posix_spawnattr_setsigdefault(&res.attr, &all);
  posix_spawnattr_setflags(&res.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, resolved->c_str(), &res.actions, &res.attr, spawn_args.argv(), spawn_args.envp());
  if (err != 0) return std::unexpected(fmt::format("Cannot start {}: {}", command.program, os_error_text(err)));
  return std::make_unique<PtyChild>(pid);
}

bool PtyChild::try_reap() {
  if (reaped_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // ECHILD: someone else reaped it; nothing is left to wait for.
  if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  return reaped_;
}

void PtyChild::kill() {
  if (reaped_) return;
  signal_group(pid_, SIGHUP);
  // The hang-up gets about 200 ms; most programs go at once, so the wait is
  // checked often rather than in a few long steps (kill runs on the event loop).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (true) {
    if (try_reap()) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  signal_group(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

PtyChild::~PtyChild() {
  if (try_reap()) return;
  // Still running (its terminal's output ended first): reap it whenever it ends.
  auto reaper = start_detached([pid = pid_] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  // No thread to wait with: end it here rather than leave a process nobody reaps.
  if (!reaper) kill();
}

}  // namespace korvane
