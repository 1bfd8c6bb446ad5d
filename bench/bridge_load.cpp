// The load driver of the bridge benchmark: a bare WebSocket client over plain
// sockets, so that the figures show the server's cost rather than the client's.
// Each connection runs on a thread of its own and keeps its share of the calls
// in flight; every answer read sends the next call, all calls of one read in one
// write. Frames go out masked with a zero key (the mask is required, its value is
// not), so a call costs the client a few bytes of formatting.
//
// Usage: bridge_load <port> <token|-> <connections> <in flight each> <calls each> <server pid>
//   Prints {"seconds","rps","cpuUs","p50us","p99us"}: calls a second over all
//   connections, the server's processor time a call while they ran, and the
//   round trips when one call is in flight at a time.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 2000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bridge_load: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// The server's user and system time in seconds, from /proc.
double cpu_seconds(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 0; i < 13 && fields >> field; ++i) {
    if (i == 11 || i == 12) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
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
      std::fprintf(stderr, "bridge_load: handshake refused: %s\n", in_.substr(0, in_.find('\r')).c_str());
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
  void call(std::string& out) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, "{\"id\":%llu,\"cmd\":\"dev_env\",\"args\":{}}",
                                static_cast<unsigned long long>(++id_));
    frame(out, std::string_view(text, static_cast<std::size_t>(n)));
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
  // carry an id; events and the echo of a login are not answers).
  int read_answers() {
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
      if (in_.size() - pos < head + len) break;
      if (opcode == 8) {
        std::fprintf(stderr, "bridge_load: the server closed the connection\n");
        std::exit(1);
      }
      if (opcode == 1 && std::string_view(in_.data() + pos + head, len).starts_with("{\"id\":")) ++answers;
      pos += head + len;
    }
    in_.erase(0, pos);
    return answers;
  }

 private:
  static void frame(std::string& out, std::string_view payload) {
    out += static_cast<char>(0x81);
    if (payload.size() < 126) {
      out += static_cast<char>(0x80 | payload.size());
    } else {
      out += static_cast<char>(0x80 | 126);
      out += static_cast<char>(payload.size() >> 8);
      out += static_cast<char>(payload.size() & 0xff);
    }
    out.append(4, '\0');  // the mask key: zero leaves the payload as it is
    out += payload;
  }

  void fill() {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        in_.append(chunk, static_cast<std::size_t>(n));
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ECONNRESET;
      fail("recv");
    }
  }

  int fd_ = -1;
  std::string in_;
  unsigned long long id_ = 0;
};

// Keeps `in_flight` calls outstanding until `calls` were answered.
void pipeline(Client& c, int in_flight, long calls) {
  long sent = 0, answered = 0;
  std::string out;
  while (sent < std::min<long>(in_flight, calls)) c.call(out), ++sent;
  c.send_all(out);
  while (answered < calls) {
    const int got = c.read_answers();
    answered += got;
    out.clear();
    for (int i = 0; i < got && sent < calls; ++i) c.call(out), ++sent;
    if (!out.empty()) c.send_all(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: bridge_load <port> <token|-> <connections> <in flight each> <calls each> <server pid>\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string token = argv[2];
  const int connections = std::atoi(argv[3]);
  const int in_flight = std::atoi(argv[4]);
  const long calls = std::atol(argv[5]);
  const long pid = std::atol(argv[6]);

  // Many in flight: every connection warms up, then all start together.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      Client c(port, token);
      pipeline(c, in_flight, kWarmUp);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      pipeline(c, in_flight, calls);
    });
  }
  while (ready.load() < connections) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double cpu0 = cpu_seconds(pid);
  const auto t0 = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpu_seconds(pid) - cpu0;
  const double total = static_cast<double>(calls) * connections;

  // One at a time.
  Client c(port, token);
  pipeline(c, 1, kWarmUp);
  const long rounds = std::max<long>(calls / 20, 2000);
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(rounds));
  std::string out;
  for (long i = 0; i < rounds; ++i) {
    out.clear();
    c.call(out);
    const auto s = Clock::now();
    c.send_all(out);
    while (c.read_answers() == 0) {
    }
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("{\"seconds\":%.4f,\"rps\":%.0f,\"cpuUs\":%.2f,\"p50us\":%.1f,\"p99us\":%.1f}\n", seconds,
              total / seconds, cpu / total * 1e6, times[times.size() / 2], times[times.size() * 99 / 100]);
  return 0;
}
