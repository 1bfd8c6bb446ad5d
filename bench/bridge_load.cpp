// The load driver of the bridge benchmark: a bare WebSocket client over plain
// sockets, so that the figures show the server's cost rather than the client's.
//
// Usage:
//   bridge_load flight <connections> <in flight each> <calls each> <port> <token|-> <server pid> [<cmd> <args JSON>]
//     Each connection runs on a thread of its own and keeps its share of the
//     calls in flight; every answer read sends the next call, all calls of one
//     read in one write. Prints {"seconds","rps","cpuUs"}: calls a second over
//     all connections and the server's processor time a call.
//   bridge_load single <rounds> <block> <cmd> <args JSON> <port> <token|-> <server pid> [<port> <token|-> <server
//   pid>]...
//     One call of <cmd> in flight at a time (an echo server sends it back as it is), the servers taking turns every
//     <block> calls (so that each server's round trips meet the same load on the machine): block 1 is each call after a
//     pause in which the other servers were called (its caches cooled meanwhile); a long block is calls back to back,
//     as a page's burst of calls meets the server. Prints one
//     {"p50us","p99us","cpuUs","switches"} a server, in a JSON array: the round
//     trips, and the server's processor time and context switches a call.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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

// Context switches of all the server's threads so far, voluntary or not.
long context_switches(long pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long total = 0;
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("ctxt_switches:") != std::string::npos) total += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  ::closedir(dir);
  return total;
}

// Keeps `in_flight` calls outstanding until `calls` were answered.
void pipeline(bench::Client& c, int in_flight, long calls, std::string_view cmd = "dev_env",
              std::string_view args = "{}") {
  long sent = 0, answered = 0;
  std::string out;
  while (sent < std::min<long>(in_flight, calls)) c.call(out, cmd, args), ++sent;
  c.send_all(out);
  while (answered < calls) {
    const int got = c.read_answers();
    answered += got;
    out.clear();
    for (int i = 0; i < got && sent < calls; ++i) c.call(out, cmd, args), ++sent;
    if (!out.empty()) c.send_all(out);
  }
}

int flight(int connections, int in_flight, long calls, int port, const std::string& token, long pid,
           std::string_view cmd, std::string_view args) {
  // Every connection warms up, then all start together.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      bench::Client c(port, token);
      pipeline(c, in_flight, kWarmUp, cmd, args);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      pipeline(c, in_flight, calls, cmd, args);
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
  std::printf("{\"seconds\":%.4f,\"rps\":%.0f,\"cpuUs\":%.2f}\n", seconds, total / seconds, cpu / total * 1e6);
  return 0;
}

struct Server {
  std::unique_ptr<bench::Client> client;
  long pid = 0;
  std::vector<double> times;
  double cpu = 0;
  long switches = 0;
};

int single(long rounds, long block, std::string_view cmd, std::string_view args, std::vector<Server>& servers) {
  for (Server& s : servers) pipeline(*s.client, 1, kWarmUp, cmd, args);
  for (Server& s : servers) {
    s.times.reserve(static_cast<std::size_t>(rounds));
    s.cpu = -cpu_seconds(s.pid);
    s.switches = -context_switches(s.pid);
  }
  std::string out;
  for (long done = 0; done < rounds; done += block) {
    for (Server& s : servers) {
      for (long i = done; i < std::min(rounds, done + block); ++i) {
        out.clear();
        s.client->call(out, cmd, args);
        const auto t0 = Clock::now();
        s.client->send_all(out);
        while (s.client->read_answers() == 0) {
        }
        s.times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    }
  }
  for (Server& s : servers) {
    s.cpu += cpu_seconds(s.pid);
    s.switches += context_switches(s.pid);
  }
  std::printf("[");
  for (std::size_t i = 0; i < servers.size(); ++i) {
    Server& s = servers[i];
    std::sort(s.times.begin(), s.times.end());
    const double n = static_cast<double>(rounds);
    std::printf("%s{\"p50us\":%.1f,\"p99us\":%.1f,\"cpuUs\":%.2f,\"switches\":%.2f}", i ? "," : "",
                s.times[s.times.size() / 2], s.times[s.times.size() * 99 / 100], s.cpu / n * 1e6,
                static_cast<double>(s.switches) / n);
  }
  std::printf("]\n");
  return 0;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: bridge_load flight <connections> <in flight each> <calls each> <port> <token|-> <server pid> "
               "[<cmd> <args JSON>]\n"
               "       bridge_load single <rounds> <block> <cmd> <args JSON> <port> <token|-> <server pid> [<port> "
               "<token|-> <server pid>]...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  const std::string_view mode = argv[1];
  if (mode == "flight" && (argc == 8 || argc == 10)) {
    return flight(std::atoi(argv[2]), std::atoi(argv[3]), std::atol(argv[4]), std::atoi(argv[5]), argv[6],
                  std::atol(argv[7]), argc == 10 ? argv[8] : "dev_env", argc == 10 ? argv[9] : "{}");
  }
  if (mode == "single" && argc >= 9 && (argc - 6) % 3 == 0) {
    std::vector<Server> servers;
    for (int i = 6; i + 2 < argc; i += 3) {
      Server s;
      s.client = std::make_unique<bench::Client>(std::atoi(argv[i]), argv[i + 1]);
      s.pid = std::atol(argv[i + 2]);
      servers.push_back(std::move(s));
    }
    return single(std::max(std::atol(argv[2]), 100L), std::max(std::atol(argv[3]), 1L), argv[4], argv[5], servers);
  }
  usage();
}
