#pragma once
// The one process runner: posix_spawn, explicit argv and environment, the program
// resolved on the child's PATH, stdin /dev/null unless given, every descriptor
// close-on-exec, stdout and stderr drained together, a time limit polled every
// 200 ms then SIGKILL, every child reaped. The child leads its own process
// group, so the time limit also ends programs it started that hold its pipes.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"

namespace korvane {

// The time limit of a run that names none: no helper program may hold a thread
// for ever (a hung network, a prompt nobody sees).
inline constexpr std::chrono::minutes kLongestProgramRun{10};

struct ProcessSpec {
  std::string program;            // a path, or a name looked up on the child's PATH
  std::vector<std::string> args;  // without argv[0]; argv[0] is `program`
  Environment env;                // the child's whole environment
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> stdin_data;                // none: /dev/null
  std::optional<std::chrono::milliseconds> time_limit;  // none: kLongestProgramRun
};

struct ProcessResult {
  std::optional<int> exit_code;  // set when the child exited
  std::optional<int> signal;     // set when a signal ended it
  bool core_dumped = false;      // the signal left a core dump
  bool timed_out = false;        // killed at its time limit
  std::string out;               // raw bytes of stdout
  std::string err;               // raw bytes of stderr
  bool success() const { return exit_code && *exit_code == 0; }
  // "exit status: N" or "signal: N (SIGNAME)", with " (core dumped)" after a dump.
  std::string status_text() const;
};

// Fails only when the child could not be started: the OS error text, e.g.
// "No such file or directory (os error 2)".
std::expected<ProcessResult, std::string> run_process(const ProcessSpec& proc);

// Resolves `program` on `path_value` (":"-separated) the way execvp would: a name
// with a slash is taken as it is; otherwise the first executable regular file.
std::optional<std::string> resolve_program(const std::string& program, const std::string& path_value);

// "SIGKILL" etc.; "" for an unknown number.
std::string signal_name(int sig);

}  // namespace korvane
