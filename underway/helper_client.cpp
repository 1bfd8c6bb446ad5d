#include "underway/helper_client.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.h"
#include "base/text.h"

namespace korvane {
namespace {

using Fail = std::unexpected<std::string>;

// Closes the socket on every path.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The reply can in principle be any size; a sane daemon sends ~100 bytes, so a
// far larger one is refused rather than buffered without end.
constexpr std::size_t kMaxReply = 1 << 20;

}  // namespace

std::filesystem::path helper_socket_for_user(const std::filesystem::path& shared,
                                             const std::filesystem::path& user_sockets) {
  const auto own = user_sockets / std::to_string(::getuid()) / "helper.sock";
  struct stat st {};
  return ::stat(own.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? own : shared;
}

std::expected<json, std::string> helper_request(const json& request, const std::filesystem::path& socket_path,
                                                std::chrono::milliseconds timeout) {
  Fd sock{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return Fail(os_error_text(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  if (path.size() >= sizeof addr.sun_path) return Fail(os_error_text(ENAMETOOLONG));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fail(os_error_text(errno));

  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  const std::string line = dump_compact(request) + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::send(sock.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(os_error_text(errno));
    }
    sent += static_cast<std::size_t>(n);
  }

  std::string reply;
  char buf[8192];
  while (reply.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(os_error_text(errno));
    }
    if (n == 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
    if (reply.size() > kMaxReply) return Fail(std::string("helper reply too long"));
  }
  if (auto nl = reply.find('\n'); nl != std::string::npos) reply.resize(nl + 1);
  if (!is_valid_utf8(reply)) return Fail(std::string("stream did not contain valid UTF-8"));
  auto value = parse_strict(trim(reply));
  if (!value) return Fail(value.error());
  if (value->is_object()) {
    if (auto ok = value->find("ok"); ok != value->end() && *ok == true) return std::move(*value);
    if (auto err = value->find("error"); err != value->end() && err->is_string()) return Fail(err->get<std::string>());
  }
  return Fail(std::string("helper error"));
}

}  // namespace korvane
