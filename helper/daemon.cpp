// korvane-helper: the root keep-awake daemon. It holds a logind block
// inhibitor for sleep and the lid switch on behalf of the desktop
// application, under a lease the application keeps renewing over a local
// socket. One thread does everything; see docs/helper.md for installing it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/logind.h"
#include "helper/peers.h"
#include "helper/power.h"
#include "helper/wire.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace helper {
namespace {

struct Paths {
  std::string socket = "/var/run/com.korvane.helper.sock";
  // Where the console user's own socket is kept: <user_sockets>/<uid>/helper.sock.
  fs::path user_sockets = "/var/run/korvane-helper";
  fs::path marker = "/var/lib/korvane/sleep-held";
  fs::path power_supply = "/sys/class/power_supply";
};

constexpr auto kGrace = 120s;
constexpr auto kBatteryInterval = 30s;
constexpr auto kIdleWait = 250ms;
constexpr auto kReadWait = 2s;
// A whole exchange, and a request line, are bounded so that a slow or
// endless client cannot keep the single thread from watching the lease.
constexpr auto kExchangeLimit = 3s;
constexpr std::size_t kMaxLine = 4096;
// One round of the accept loop empties the listen queue (a stranger's flood
// must not keep it full, or a client connecting without blocking is turned
// away), up to a bound that keeps it from running for ever; it serves at most
// a few of each user's connections.
constexpr std::size_t kAcceptMost = 8192;
constexpr int kPerUserPerRound = 4;
std::atomic<bool> g_stop{false};

void on_stop_signal(int) { g_stop.store(true); }

void helper_log(std::string_view message) {
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  }
  std::fprintf(stderr, "%s korvane-helper: %.*s\n", stamp, static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

struct SleepLease {
  bool held = false;
  std::optional<Clock::time_point> deadline;
  std::uint8_t battery_floor = 20;
  std::optional<std::string> ended;
  int inhibitor = -1;  // the logind inhibitor's descriptor while held
};

enum class Mode { disable, enable, keep };

void write_marker(const fs::path& marker) {
  std::error_code ec;
  fs::create_directories(marker.parent_path(), ec);
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) ::close(fd);
}

void remove_marker(const fs::path& marker) {
  std::error_code ec;
  fs::remove(marker, ec);
}

void set_sleep_disabled(SleepLease& lease, Mode mode, const Paths& paths) {
  if (mode == Mode::keep) return;
  bool ok;
  std::string error;
  if (mode == Mode::disable) {
    const auto fd = take_sleep_inhibitor(error);
    ok = fd.has_value();
    if (ok) {
      if (lease.inhibitor >= 0) ::close(lease.inhibitor);
      lease.inhibitor = *fd;
      write_marker(paths.marker);
    }
  } else {
    // close() gives the descriptor up even when it reports an error, so
    // the inhibitor is gone either way.
    if (lease.inhibitor >= 0) ::close(lease.inhibitor);
    lease.inhibitor = -1;
    ok = true;
    remove_marker(paths.marker);
  }
  std::string line = mode == Mode::disable ? "disablesleep 1 → " : "disablesleep 0 → ";
  line += ok ? "ok" : "FAILED";
  if (!ok && !error.empty()) line += " (" + error + ")";
  helper_log(line);
  if (ok) {
    lease.held = mode == Mode::disable;
  } else if (mode == Mode::disable) {
    lease.deadline.reset();
  }
}

void end_lease(SleepLease& lease, const char* reason, const Paths& paths) {
  lease.deadline.reset();
  lease.ended = reason;
  helper_log(std::string("lease ended: ") + reason);
  set_sleep_disabled(lease, Mode::enable, paths);
}

struct Watch {
  Clock::time_point last_battery;
};

void lease_watch(SleepLease& lease, Watch& watch, const Paths& paths) {
  if (!lease.held) return;
  const auto now = Clock::now();
  std::optional<PowerReading> power;
  if (now - watch.last_battery >= kBatteryInterval) {
    watch.last_battery = now;
    power = read_power(paths.power_supply);
  }
  if (!lease.deadline || now >= *lease.deadline) {
    end_lease(lease, "expired", paths);
  } else if (power && !power->on_ac && power->percent && *power->percent < lease.battery_floor) {
    end_lease(lease, "battery", paths);
  }
}

void send_all(int fd, std::string_view bytes) {
  // Replies are far smaller than a socket buffer; never wait on a client.
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The connecting process's user, as the kernel recorded it at connect time.
std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
}

// Reads one request line: bytes up to and including the first line feed, or
// up to the end of the stream. Nullopt when the client is too slow, sends too
// much, fails, or the bytes are not UTF-8.
std::optional<std::string> read_request_line(int fd, Clock::time_point limit) {
  std::string line;
  char buf[8192];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds>(left, kReadWait).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    line.append(buf, static_cast<std::size_t>(n));
    if (const auto lf = line.find('\n'); lf != std::string::npos) {
      line.resize(lf + 1);
      break;
    }
    if (line.size() > kMaxLine) return std::nullopt;
  }
  if (line.size() > kMaxLine || !valid_utf8(line)) return std::nullopt;
  return line;
}

std::int64_t seconds_left(const SleepLease& lease, Clock::time_point from) {
  if (!lease.deadline || *lease.deadline <= from) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(*lease.deadline - from).count();
}

// Serves one connection of an allowed peer. Returns true when the request was "exit".
bool serve(int fd, SleepLease& lease, const Paths& paths) {
  const auto limit = Clock::now() + kExchangeLimit;
  const auto line = read_request_line(fd, limit);
  if (!line) return false;
  const auto request_time = Clock::now();
  const auto req = parse_request(*line);
  if (!req) {
    send_all(fd, error_reply("unknown op"));
    return false;
  }
  switch (req->op) {
    case Op::hold: {
      lease.deadline = request_time + std::chrono::seconds(req->ttl);
      lease.battery_floor = req->battery_floor;
      lease.ended.reset();
      set_sleep_disabled(lease, lease.held ? Mode::keep : Mode::disable, paths);
      break;
    }
    case Op::release:
      lease.deadline.reset();
      if (lease.held) set_sleep_disabled(lease, Mode::enable, paths);
      break;
    case Op::status:
    case Op::exit:
      break;
  }
  Status status{lease.battery_floor, lease.ended, lease.held, seconds_left(lease, request_time), sleep_blocked()};
  send_all(fd, status_reply(status));
  return req->op == Op::exit;
}

// Takes every connection pending now: a peer that may not be served is refused
// and closed at once, from its credentials and the remembered console user, so
// a stranger's connections never wait in the queue; a user's connections past
// the round's bound are closed unserved; the others are served one after the
// other. Returns true when one asked the daemon to exit.
bool serve_round(int listener, PeerGate& gate, SleepLease& lease, const Paths& paths) {
  std::vector<int> batch;
  RoundBudget budget(kPerUserPerRound);
  for (std::size_t taken = 0; taken < kAcceptMost; ++taken) {
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) break;  // none left (or the system refused one)
    const auto uid = peer_uid(conn);
    if (uid && !gate.allowed(*uid)) send_all(conn, error_reply("not allowed"));
    if (uid && gate.allowed(*uid) && budget.take(*uid)) {
      batch.push_back(conn);
    } else {
      ::close(conn);
    }
  }
  bool exit_requested = false;
  for (const int conn : batch) {
    if (!exit_requested) exit_requested = serve(conn, lease, paths);
    ::close(conn);
  }
  return exit_requested;
}

int listen_on(const std::string& path);

// The console user's own socket, in a folder that user alone may enter (0700,
// theirs): no other user can connect to it, so no flood of theirs can fill its
// listen queue, whatever happens on the shared socket. It follows the console:
// made for the user at the console, removed when another takes it.
class UserSocket {
 public:
  explicit UserSocket(fs::path base) : base_(std::move(base)) {}
  UserSocket(const UserSocket&) = delete;
  UserSocket& operator=(const UserSocket&) = delete;
  ~UserSocket() { drop(); }
  int fd() const { return fd_; }

  // Tried once for each new console user: a failure is logged, not repeated.
  void follow(std::optional<uid_t> console) {
    if (console == uid_) return;
    drop();
    uid_ = console;
    if (console && *console != 0) fd_ = make(*console);
  }

 private:
  fs::path folder(uid_t uid) const { return base_ / std::to_string(uid); }

  // Removes the socket of ours in `dir`, never anything else the user put there.
  static void remove_socket(const fs::path& dir) {
    const int dfd = ::open(dir.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return;
    struct stat st {};
    if (::fstatat(dfd, "helper.sock", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
      ::unlinkat(dfd, "helper.sock", 0);
    ::close(dfd);
  }

  int make(uid_t uid) {
    // The base belongs to root, so no user may swap the folders in it; the
    // user's own is made afresh or taken back from an earlier run.
    if (::mkdir(base_.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    struct stat st {};
    if (::lstat(base_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0) {
      helper_log("no socket of the console user's own: " + base_.string() + " is not root's alone");
      return -1;
    }
    const fs::path dir = folder(uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    if (::chown(dir.c_str(), uid, static_cast<gid_t>(-1)) != 0 || ::chmod(dir.c_str(), 0700) != 0) return -1;
    remove_socket(dir);
    // The folder guards the socket: the socket itself is open to whoever enters.
    const std::string path = (dir / "helper.sock").string();
    const mode_t old = ::umask(0);
    const int fd = listen_on(path);
    ::umask(old);
    if (fd < 0) {
      helper_log("cannot listen on " + path + ": " + std::strerror(errno));
      return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }

  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (uid_ && *uid_ != 0) {
      remove_socket(folder(*uid_));
      ::rmdir(folder(*uid_).c_str());  // when the user left nothing else in it
    }
    uid_.reset();
  }

  fs::path base_;
  std::optional<uid_t> uid_;
  int fd_ = -1;
};

int listen_on(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int helper_main(const Paths& paths) {
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  ::unlink(paths.socket.c_str());
  const int listener = listen_on(paths.socket);
  if (listener < 0) {
    helper_log("cannot listen on " + paths.socket + ": " + std::strerror(errno));
    return 1;
  }
  while (::chmod(paths.socket.c_str(), 0666) != 0 && errno == EINTR) {
  }
  ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);

  SleepLease lease;
  std::error_code ec;
  if (fs::symlink_status(paths.marker, ec).type() != fs::file_type::not_found && !ec) {
    // An earlier run held a lease when it ended: its inhibitor went with it,
    // so take one again for the grace period, in which the application can
    // renew the lease.
    helper_log("v1 up, sleep still disabled from before: grace period");
    set_sleep_disabled(lease, Mode::disable, paths);
    if (lease.held) {
      lease.deadline = Clock::now() + kGrace;
    } else {
      remove_marker(paths.marker);
    }
  } else {
    helper_log("v1 up");
  }
  Watch watch{Clock::now() - kBatteryInterval};
  PeerGate gate([] { return console_uid(); }, [] { return Clock::now(); });
  UserSocket own(paths.user_sockets);

  bool exit_requested = false;
  while (!g_stop.load()) {
    own.follow(gate.console());
    pollfd p[2] = {{listener, POLLIN, 0}, {own.fd(), POLLIN, 0}};
    if (::poll(p, own.fd() >= 0 ? 2 : 1, static_cast<int>(std::chrono::milliseconds(kIdleWait).count())) > 0) {
      for (const auto& ready : p) {
        if (ready.fd < 0 || !(ready.revents & POLLIN)) continue;
        exit_requested = serve_round(ready.fd, gate, lease, paths);
        if (exit_requested) break;
      }
      if (exit_requested) break;
    }
    lease_watch(lease, watch, paths);
  }

  if (exit_requested) {
    // The inhibitor ends with this process, so sleep is never left blocked
    // without a lease; the marker stays, so the next run takes it again for
    // its grace period.
    ::unlink(paths.socket.c_str());
    helper_log("exit requested");
  } else {
    if (lease.held) set_sleep_disabled(lease, Mode::enable, paths);
    ::unlink(paths.socket.c_str());
    helper_log("stopped");
  }
  if (lease.inhibitor >= 0) ::close(lease.inhibitor);
  ::close(listener);
  return 0;
}

}  // namespace
}  // namespace helper

int main(int argc, char** argv) {
  // Installed, the daemon takes no arguments; tests move its files aside.
  helper::Paths paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view flag) -> std::optional<std::string> {
      if (arg.substr(0, flag.size()) != flag) return std::nullopt;
      return std::string(arg.substr(flag.size()));
    };
    if (auto v = value("--socket=")) {
      paths.socket = *v;
    } else if (auto v = value("--marker=")) {
      paths.marker = *v;
    } else if (auto v = value("--power-supply=")) {
      paths.power_supply = *v;
    } else if (auto v = value("--user-sockets=")) {
      paths.user_sockets = *v;
    } else {
      std::fprintf(stderr,
                   "usage: korvane-helper [--socket=PATH] [--marker=PATH] [--power-supply=DIR] [--user-sockets=DIR]\n");
      return 2;
    }
  }
  return helper::helper_main(paths);
}
