#pragma once
// The pseudo-terminal layer: a primary/secondary pair with a size, a program
// started on the secondary side as the leader of its own session (the terminal is
// its controlling terminal and its standard streams), resizing, and the
// hang-up-then-kill ending. Every descriptor is close-on-exec; every child is
// reaped.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/file_io.h"

namespace korvane {

struct PtySize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

// The primary side (non-blocking, close-on-exec) and the secondary side's path.
struct PtyPair {
  UniqueFd primary;
  std::string secondary_path;
};

std::expected<PtyPair, std::string> open_pty(PtySize size);
std::expected<void, std::string> resize_pty(int primary_fd, PtySize size);
// A second descriptor of the same primary side (close-on-exec).
std::expected<UniqueFd, std::string> clone_fd(int fd);

struct PtyCommand {
  std::string program;  // a path, or a name looked up on the PATH of `env`
  std::vector<std::string> args;
  std::filesystem::path cwd;  // the home folder of `env` is used when this is no folder
  Environment env;
};

// A process started on a terminal. Dropping the handle reaps the process: at once
// when it has ended, else on a thread that waits for it (it is not signalled).
class PtyChild {
 public:
  explicit PtyChild(pid_t pid) : pid_(pid) {}
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild();

  pid_t pid() const { return pid_; }
  // SIGHUP to the process group; SIGKILL to the group when it has not ended
  // within about 200 ms; reaped before it returns.
  void kill();

 private:
  bool try_reap();
  pid_t pid_;
  bool reaped_ = false;
};

std::expected<std::unique_ptr<PtyChild>, std::string> spawn_on_pty(const PtyPair& pair, const PtyCommand& command);

}  // namespace korvane
