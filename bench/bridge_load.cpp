// The load driver of the bridge benchmark: a bare WebSocket client over plain
// sockets, so that the figures show the server's cost rather than the client's.
// Each connection runs on a thread of its own and keeps its share of the calls
// in flight; every answer read sends the next call, all calls of one read in one
// write.
//
// Usage: bridge_load <port> <token|-> <connections> <in flight each> <calls each> <server pid>
//   Prints {"seconds","rps","cpuUs","p50us","p99us"}: calls a second over all
//   connections, the server's processor time a call while they ran, and the
//   round trips when one call is in flight at a time.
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

#include "bench/ws_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 2000;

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

// Keeps `in_flight` calls outstanding until `calls` were answered.
void pipeline(bench::Client& c, int in_flight, long calls) {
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
      bench::Client c(port, token);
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
  bench::Client c(port, token);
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
