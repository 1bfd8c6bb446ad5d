// Supervision figures at module level (the duties as the application starts them,
// driven without the hosts):
// - delta latency: 100 session records rewritten at once, from the last write to
//   the korvane://delta emission, p50/p99, split into the wait for the batch's end
//   and the pass after it (with the pass's CPU time), beside the watcher's own
//   event latency and the debounce (bench/supervision_bench.mjs measures the same
//   through the real korvane, to the event on the bridge socket);
// - idle cost: the agents poll, scheduler and shared-folder watcher running over
//   50 live fake agents for KORVANE_BENCH_IDLE_S seconds (default 60): CPU of this
//   process (and of the claude runs it made) and resident memory, beside the
//   resident memory before the duties started.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agents/agent_list.h"
#include "agents/host.h"
#include "app/session_files.h"
#include "base/environment.h"
#include "platform/linux/inotify_watcher.h"
#include "supervision/agents_poll.h"
#include "supervision/folder_watch.h"
#include "supervision/scheduler.h"

namespace fs = std::filesystem;
using namespace korvane;
using Steady = std::chrono::steady_clock;

namespace {

// CPU time of the calling thread: the watcher's pass runs on one thread, so this
// is its cost whatever else the machine is doing.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

class TimedEmitter final : public platform::Emitter {
 public:
  void emit_raw(const std::string& name, std::string, platform::EventTarget) override {
    const double cpu = thread_cpu_ms();
    std::lock_guard lock(mu_);
    if (name == "korvane://delta") {
      deltas_.push_back(Steady::now());
      cpu_at_delta_ = cpu;
      cv_.notify_all();
    }
  }
  double cpu_at_delta() {
    std::lock_guard lock(mu_);
    return cpu_at_delta_;
  }
  // The first delta emitted after `after`: a burst slower than the debounce may
  // have split into an earlier one.
  std::optional<Steady::time_point> delta_after(Steady::time_point after, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    auto found = [&] { return std::find_if(deltas_.begin(), deltas_.end(), [&](auto t) { return t > after; }); };
    if (!cv_.wait_for(lock, limit, [&] { return found() != deltas_.end(); })) return std::nullopt;
    return *found();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Steady::time_point> deltas_;
  double cpu_at_delta_ = 0;
};

void write_text(const fs::path& path, const std::string& text) {
  const fs::path temp = path.string() + ".tmp";
  std::ofstream(temp, std::ios::binary) << text;
  fs::rename(temp, path);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

json record(int i, int round) {
  return {{"sessionId", "s" + std::to_string(i)},
          {"status", round % 2 ? "working" : "idle"},
          {"cwd", "/w/p" + std::to_string(i)},
          {"updatedAt", 1'700'000'000'000 + round}};
}

void delta_latency(const fs::path& claude) {
  const fs::path shared = claude / "korvane";
  fs::create_directories(shared / "sessions");
  for (int i = 0; i < 100; ++i)
    write_text(shared / "sessions" / ("s" + std::to_string(i) + ".json"), record(i, 0).dump());

  // Anchor: the watcher's own latency, write to callback.
  platform::InotifyWatcher inotify;
  std::vector<double> raw;
  {
    std::mutex mu;
    std::condition_variable cv;
    bool seen = false;
    auto watch = inotify.watch(shared / "sessions", false, [&](const auto&) {
      std::lock_guard lock(mu);
      seen = true;
      cv.notify_all();
    });
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mu);
        seen = false;
      }
      const auto start = Steady::now();
      write_text(shared / "sessions/s0.json", record(0, i).dump());
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return seen; });
      raw.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  TimedEmitter events;
  FolderWatchContext ctx;
  ctx.korvane_dir = shared;
  ctx.watcher = &inotify;
  ctx.events = &events;
  // The pass starts with the listing: its start splits the latency into the wait
  // for the batch's end and the pass itself.
  std::mutex listed_mu;
  std::vector<Steady::time_point> listed;
  double cpu_at_listing = 0;
  ctx.list_sessions = [&, claude] {
    {
      std::lock_guard lock(listed_mu);
      listed.push_back(Steady::now());
      cpu_at_listing = thread_cpu_ms();
    }
    return session_cache().listing(claude, system_clock());
  };
  ctx.follow_sessions = [claude] { session_cache().follow(platform::shared_inotify_watcher(), claude); };
  FolderWatch watch(ctx);
  if (!watch.start()) {
    std::puts("watch failed");
    return;
  }
  std::thread runner([&] { watch.run(); });
  std::vector<double> latency, wake, pass, pass_cpu;
  const int rounds = 60;
  for (int round = 1; round <= rounds; ++round) {
    for (int i = 0; i < 100; ++i) {
      write_text(shared / "sessions" / ("s" + std::to_string(i) + ".json"), record(i, round).dump());
    }
    const auto last_write = Steady::now();
    const auto emitted = events.delta_after(last_write, std::chrono::seconds(10));
    if (!emitted) {
      std::puts("no delta");
      break;
    }
    latency.push_back(std::chrono::duration<double, std::milli>(*emitted - last_write).count());
    {
      std::lock_guard lock(listed_mu);
      wake.push_back(std::chrono::duration<double, std::milli>(listed.back() - last_write).count());
      pass.push_back(std::chrono::duration<double, std::milli>(*emitted - listed.back()).count());
      pass_cpu.push_back(events.cpu_at_delta() - cpu_at_listing);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  watch.stop();
  runner.join();
  std::printf(
      "delta latency, 100 records per batch, %zu batches: p50 %.1f ms, p99 %.1f ms "
      "(batch end p50 %.1f ms, p99 %.1f ms; pass p50 %.1f ms, p99 %.1f ms, its CPU p50 %.2f ms) "
      "| debounce 120 ms, target p99 <= 130 ms | anchor: inotify write-to-callback p50 %.2f ms, p99 %.2f ms\n",
      latency.size(), percentile(latency, 0.5), percentile(latency, 0.99), percentile(wake, 0.5),
      percentile(wake, 0.99), percentile(pass, 0.5), percentile(pass, 0.99), percentile(pass_cpu, 0.5),
      percentile(raw, 0.5), percentile(raw, 0.99));
}

void idle_cost(const fs::path& claude, const fs::path& fakes, int seconds) {
  const fs::path shared = claude / "korvane";
  json agents = json::array();
  for (int i = 0; i < 50; ++i) {
    const std::string id = "a" + std::to_string(i) + "-0000-4000-8000-000000000000";
    agents.push_back({{"id", id.substr(0, 8)},
                      {"sessionId", id},
                      {"kind", "background"},
                      {"pid", 100000 + i},
                      {"status", "idle"},
                      {"cwd", "/w"}});
    write_text(shared / "sessions" / (id + ".json"), json{{"sessionId", id}, {"status", "idle"}}.dump());
  }
  fs::create_directories(claude / ".fake");
  std::ofstream(claude / ".fake/scenario.json") << json{{"agents", agents}}.dump();

  AgentHost host = default_agent_host();
  host.claude_dir = [claude] { return claude; };
  host.find_claude = [fakes]() -> std::optional<fs::path> { return fakes / "claude"; };
  host.login_shell_path = [fakes] { return fakes.string() + ":/usr/bin:/bin"; };
  Environment env = Environment::current();
  env.set("CLAUDE_CONFIG_DIR", claude.string());
  host.environment = [env] { return env; };
  set_agent_host(host);

  const long rss_before = rss_kib();
  const double self_before = cpu_seconds(RUSAGE_SELF);
  const double children_before = cpu_seconds(RUSAGE_CHILDREN);
  // The duty threads never end and outlive this function: what they use must too.
  static TimedEmitter events;
  auto handoffs = std::make_shared<Handoffs>();
  PollContext poll;
  poll.handoff = default_handoff_context(handoffs, &events);
  poll.pending = std::make_shared<PendingRestarts>();
  poll.window_on_screen = [] { return false; };
  SchedulerContext sched;
  sched.korvane_dir = shared;
  sched.handoffs = handoffs;
  sched.events = &events;
  FolderWatchContext watch_ctx;
  watch_ctx.korvane_dir = shared;
  watch_ctx.watcher = &platform::shared_inotify_watcher();
  watch_ctx.events = &events;
  watch_ctx.list_sessions = [claude] { return session_cache().listing(claude, system_clock()); };
  watch_ctx.follow_sessions = [claude] { session_cache().follow(platform::shared_inotify_watcher(), claude); };

  std::thread([poll] { AgentsPoll(poll).run(); }).detach();
  std::thread([sched] { Scheduler(sched).run(); }).detach();
  std::thread([watch_ctx] { watch_data_dir(watch_ctx); }).detach();
  const auto start = Steady::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Steady::now() - start).count();
  const double self = cpu_seconds(RUSAGE_SELF) - self_before;
  const double children = cpu_seconds(RUSAGE_CHILDREN) - children_before;
  std::printf(
      "idle, 50 fake agents, %.0f s: core CPU %.3f %% of one core (target < 0.5 %%), claude runs %.3f %%; "
      "RSS %.1f MiB (target < 80 MiB) | anchor: RSS before the duties %.1f MiB\n",
      wall, 100 * self / wall, 100 * children / wall, static_cast<double>(rss_kib()) / 1024,
      static_cast<double>(rss_before) / 1024);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/korvane-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const fs::path claude = root / "claude";
  const fs::path fakes = fs::path(KORVANE_SOURCE_DIR) / "tests" / "fakes";
  delta_latency(claude);
  const char* idle = std::getenv("KORVANE_BENCH_IDLE_S");
  idle_cost(claude, fakes, idle ? std::atoi(idle) : 60);
  std::fflush(stdout);
  // The duty threads never end; leave without unwinding them.
  std::error_code ec;
  fs::remove_all(root, ec);
  std::_Exit(0);
}
