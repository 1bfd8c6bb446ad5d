#include "base/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"
#include "base/spawn_args.h"
#include "base/unique_fd.h"

namespace korvane {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);

struct Pipe {
  UniqueFd read, write;
};

int make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return 0;
}

// Blocks SIGPIPE in this thread while the runner writes to a child's stdin, so a
// child that exits without reading gives EPIPE instead of ending the application.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeBlock() {
    // Consume a SIGPIPE this thread raised, then restore the mask.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
      timespec zero{};
      sigtimedwait(&set_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_, old_;
};

pid_t wait_child(pid_t pid, int& status, int flags) {
  while (true) {
    const pid_t r = ::waitpid(pid, &status, flags);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Reads what is available; closes the descriptor at end of file or on error.
void drain(UniqueFd& fd, std::string& into) {
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    fd.reset();
    return;
  }
}

}  // namespace

std::string signal_name(int sig) {
  switch (sig) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    case SIGSTKFLT:
      return "SIGSTKFLT";
    case SIGCHLD:
      return "SIGCHLD";
    case SIGCONT:
      return "SIGCONT";
    case SIGSTOP:
      return "SIGSTOP";
    case SIGTSTP:
      return "SIGTSTP";
    case SIGTTIN:
      return "SIGTTIN";
    case SIGTTOU:
      return "SIGTTOU";
    case SIGURG:
      return "SIGURG";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGXFSZ:
      return "SIGXFSZ";
    case SIGVTALRM:
      return "SIGVTALRM";
    case SIGPROF:
      return "SIGPROF";
    case SIGWINCH:
      return "SIGWINCH";
    case SIGIO:
      return "SIGIO";
    case SIGPWR:
      return "SIGPWR";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "";
  }
}

std::string ProcessResult::status_text() const {
  if (exit_code) return fmt::format("exit status: {}", *exit_code);
  if (signal) {
    const std::string name = signal_name(*signal);
    const char* dumped = core_dumped ? " (core dumped)" : "";
    if (name.empty()) return fmt::format("signal: {}{}", *signal, dumped);
    return fmt::format("signal: {} ({}){}", *signal, name, dumped);
  }
  return "exit status: unknown";
}

std::optional<std::string> resolve_program(const std::string& program, const std::string& path_value) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(':', start);
    if (end == std::string::npos) end = path_value.size();
    // An empty entry means the current folder, as execvp reads it.
    std::string folder = path_value.substr(start, end - start);
    std::string candidate = folder.empty() ? program : folder + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return folder.empty() ? "./" + program : candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::expected<ProcessResult, std::string> run_process(const ProcessSpec& proc) {
  // The child's PATH decides; without one, the lookup execvp would do.
  std::string path_value;
  if (auto child_path = proc.env.get("PATH")) {
    path_value = *child_path;
  } else if (const char* own = std::getenv("PATH")) {
    path_value = own;
  } else {
    path_value = "/bin:/usr/bin";
  }
  const auto resolved = resolve_program(proc.program, path_value);
  if (!resolved) return std::unexpected(os_error_text(ENOENT));

  const SpawnArgs spawn_args(proc.program, proc.args, proc.env);

  Pipe out, err, in;
  if (int e = make_pipe(out)) return std::unexpected(os_error_text(e));
  if (int e = make_pipe(err)) return std::unexpected(os_error_text(e));
  if (proc.stdin_data) {
    if (int e = make_pipe(in)) return std::unexpected(os_error_text(e));
  }

  SpawnResources res;
  if (proc.stdin_data) {
    posix_spawn_file_actions_adddup2(&res.actions, in.read.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&res.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&res.actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&res.actions, err.write.get(), STDERR_FILENO);
  // Descriptors another library opened without O_CLOEXEC must not reach the child either.
  posix_spawn_file_actions_addclosefrom_np(&res.actions, 3);
  if (proc.cwd) posix_spawn_file_actions_addchdir_np(&res.actions, proc.cwd->c_str());

  // Its own session: an interactive shell cannot take over the terminal Korvane was
  // started from and stop, and a time limit also ends the programs it started.
  res.own_session_clean_signals();

  SigpipeBlock sigpipe_block;
  pid_t pid = -1;
  const int spawn_err =
      posix_spawn(&pid, resolved->c_str(), &res.actions, &res.attr, spawn_args.argv(), spawn_args.envp());
  out.write.reset();
  err.write.reset();
  in.read.reset();
  if (spawn_err != 0) return std::unexpected(os_error_text(spawn_err));

  ProcessResult result;
  std::string_view pending_input;
  if (proc.stdin_data) {
    pending_input = *proc.stdin_data;
    ::fcntl(in.write.get(), F_SETFL, ::fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);
    if (pending_input.empty()) in.write.reset();
  }
  ::fcntl(out.read.get(), F_SETFL, ::fcntl(out.read.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(err.read.get(), F_SETFL, ::fcntl(err.read.get(), F_GETFL) | O_NONBLOCK);

  const auto limit = proc.time_limit.value_or(kLongestProgramRun);
  const auto start = std::chrono::steady_clock::now();
  bool reaped = false, killed = false;
  int status = 0;
  while (true) {
    if (!reaped && wait_child(pid, status, WNOHANG) == pid) reaped = true;
    const bool streams_open = bool(out.read) || bool(err.read) || bool(in.write);
    if (reaped && !streams_open) break;
    if (!killed && std::chrono::steady_clock::now() - start >= limit) {
      // The group first (grandchildren holding the pipes), then the child itself
      // in case it left the group.
      ::kill(-pid, SIGKILL);
      if (!reaped) ::kill(pid, SIGKILL);
      killed = true;
      result.timed_out = !reaped;
    }
    if (killed && reaped) {
      // Take what is already buffered; a program that escaped the group must not
      // keep the runner waiting.
      if (out.read) drain(out.read, result.out);
      if (err.read) drain(err.read, result.err);
      break;
    }
    if (!streams_open) {
      if (!killed) {
        ::poll(nullptr, 0, static_cast<int>(kPollInterval.count()));
        continue;
      }
      wait_child(pid, status, 0);
      reaped = true;
      break;
    }

    pollfd fds[3];
    nfds_t count = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out.read) {
      out_i = static_cast<int>(count);
      fds[count++] = {out.read.get(), POLLIN, 0};
    }
    if (err.read) {
      err_i = static_cast<int>(count);
      fds[count++] = {err.read.get(), POLLIN, 0};
    }
    if (in.write) {
      in_i = static_cast<int>(count);
      fds[count++] = {in.write.get(), POLLOUT, 0};
    }
    // The child's own exit and the time limit are looked at every interval.
    const int ready = ::poll(fds, count, static_cast<int>(kPollInterval.count()));
    if (ready <= 0) continue;
    if (out_i >= 0 && fds[out_i].revents) drain(out.read, result.out);
    if (err_i >= 0 && fds[err_i].revents) drain(err.read, result.err);
    if (in_i >= 0 && fds[in_i].revents) {
      if (fds[in_i].revents & (POLLERR | POLLHUP)) {
        in.write.reset();
      } else {
        const ssize_t n = ::write(in.write.get(), pending_input.data(), pending_input.size());
        if (n > 0) {
          pending_input.remove_prefix(static_cast<std::size_t>(n));
          if (pending_input.empty()) in.write.reset();
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          in.write.reset();  // EPIPE: the child stopped reading
        }
      }
    }
  }
  if (!reaped) wait_child(pid, status, 0);

  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.core_dumped = WCOREDUMP(status);
  }
  return result;
}

}  // namespace korvane
