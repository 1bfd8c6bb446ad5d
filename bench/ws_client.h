#pragma once
// A bare WebSocket client of the browser host's bridge over plain sockets, for
// the benchmarks' drivers: the figures then show the server's cost rather than
// the client's. Frames go out masked with a zero key (the mask is required, its
// value is not), so a call costs the client a few bytes of formatting.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace bench {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "ws client: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

class Client {
 public:
  Client(int port, const std::string& token) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) fail("socket");
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("connect");
    const std::string hello = "GET /bridge?window=main HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    send_all(hello);
    std::size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) fill();
    if (in_.compare(0, 12, "HTTP/1.1 101") != 0) {
      std::fprintf(stderr, "ws client: handshake refused: %s\n", in_.substr(0, in_.find('\r')).c_str());
      std::exit(1);
    }
    in_.erase(0, end + 4);
    if (token != "-") {
      std::string login;
      frame(login, "{\"token\":\"" + token + "\"}");
      send_all(login);
    }
  }
  ~Client() { ::close(fd_); }

  // Appends one call to `out`.
  void call(std::string& out, std::string_view cmd = "dev_env", std::string_view args = "{}") {
    char head[64];
    const int n = std::snprintf(head, sizeof head, "{\"id\":%llu,\"cmd\":\"", static_cast<unsigned long long>(++id_));
    std::string text(head, static_cast<std::size_t>(n));
    text += cmd;
    text += "\",\"args\":";
    text += args;
    text += '}';
    frame(out, text);
  }

  void send_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("send");
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads what has come and returns how many answers it held (frames that
  // carry an id; events and the echo of a login are not answers). `bytes`
  // adds up the size of the answers.
  int read_answers(std::size_t* bytes = nullptr) {
    fill();
    int answers = 0;
    std::size_t pos = 0;
    for (;;) {
      if (in_.size() - pos < 2) break;
      const auto* b = reinterpret_cast<const unsigned char*>(in_.data() + pos);
      const int opcode = b[0] & 0x0f;
      std::size_t len = b[1] & 0x7f;
      std::size_t head = 2;
      if (len == 126) {
        if (in_.size() - pos < 4) break;
        len = (std::size_t{b[2]} << 8) | b[3];
        head = 4;
      } else if (len == 127) {
        if (in_.size() - pos < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | b[2 + i];
        head = 10;
      }
      if (in_.size() - pos < head + len) {
        // A large answer is received into room made for it once, in reads
        // as large as what is missing, as a page's socket does.
        if (pos == 0) want_ = head + len;
        break;
      }
      if (opcode == 8) {
        const unsigned code = len >= 2 ? (unsigned{b[head]} << 8) | b[head + 1] : 0;
        const std::string_view why = len > 2 ? std::string_view(in_.data() + pos + head + 2, len - 2) : "";
        std::fprintf(stderr, "ws client: the server closed the connection (%u %.*s)\n", code,
                     static_cast<int>(why.size()), why.data());
        std::exit(1);
      }
      if (opcode == 1 && std::string_view(in_.data() + pos + head, len).starts_with("{\"id\":")) {
        ++answers;
        if (bytes) *bytes += len;
      }
      pos += head + len;
    }
    in_.erase(0, pos);
    if (pos != 0) want_ = 0;
    return answers;
  }

 private:
  static void frame(std::string& out, std::string_view payload) {
    out += static_cast<char>(0x81);
    if (payload.size() < 126) {
      out += static_cast<char>(0x80 | payload.size());
    } else if (payload.size() < 65536) {
      out += static_cast<char>(0x80 | 126);
      out += static_cast<char>(payload.size() >> 8);
      out += static_cast<char>(payload.size() & 0xff);
    } else {
      out += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((payload.size() >> shift) & 0xff);
    }
    out.append(4, '\0');  // the mask key: zero leaves the payload as it is
    out += payload;
  }

  void fill() {
    const std::size_t chunk = std::max<std::size_t>(1 << 18, want_ > in_.size() ? want_ - in_.size() : 0);
    if (want_ > in_.capacity()) in_.reserve(want_ + (1 << 18));
    for (;;) {
      // Received straight into the buffer: a large answer is not copied again.
      ssize_t n = 0;
      // The size the callback is given is not to be trusted (libstdc++ 12 passes
      // the new capacity after a reallocation): what was held is taken before.
      const std::size_t had = in_.size();
      in_.resize_and_overwrite(had + chunk, [&](char* data, std::size_t) {
        n = ::recv(fd_, data + had, chunk, 0);
        return had + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
      });
      if (n > 0) return;
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ECONNRESET;
      fail("recv");
    }
  }

  int fd_ = -1;
  std::string in_;
  std::size_t want_ = 0;  // the size of the frame at the front of `in_`, once known to be incomplete
  unsigned long long id_ = 0;
};

}  // namespace bench
