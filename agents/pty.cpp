#include "agents/pty.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "agents/agent_list.h"
#include "agents/attached.h"
#include "agents/closed_jobs.h"
#include "agents/host.h"
#include "agents/pty_registry.h"
#include "agents/utf8_carry.h"
#include "app/env_view.h"
#include "app/events.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/threads.h"

namespace korvane {
namespace {

constexpr std::size_t kReadSize = 65536;
// Output goes out in events of at most this many bytes, held at most kEventDelay:
// few large events cost the pages and the bridge far less than many small ones.
constexpr std::size_t kEventMax = 65536;
constexpr auto kEventDelay = std::chrono::milliseconds(5);
// While output is held for an event and reads come back small, the reader
// pauses this long before the next: a busy terminal then hands over a few KiB a
// read instead of a few hundred bytes, for a fraction of the calls. A read that
// comes back large means the reader is behind, and it reads on at once.
constexpr auto kReadPause = std::chrono::microseconds(200);
constexpr ssize_t kLargeRead = 2048;
// Output a page showing the terminal has not taken beyond this stops the
// reading, so the program blocks on its full terminal as in any terminal;
// nothing is dropped for the page that sets the pace (see Emitter::emit_stream).
constexpr std::size_t kOutputHighWater = std::size_t{4} << 20;

std::atomic<std::uint64_t> next_token{0};

bool directory_at(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The application's environment with the terminal's changes, in this order:
// the login shell's PATH, no inherited CLAUDE* (CLAUDE_CONFIG_DIR kept), the
// caller's pairs, TERM and COLORTERM, and no colour switches.
Environment terminal_environment(const AgentHost& host, const std::optional<EnvPairs>& pairs) {
  Environment env = host.environment();
  if (!env.get("SHELL")) {
    if (auto shell = passwd_entry().shell) env.set("SHELL", *shell);
  }
  env.set("PATH", host.login_shell_path());
  for (const auto& name : claude_variables_to_remove(env)) env.remove(name);
  if (pairs) {
    for (const auto& [name, value] : *pairs) env.set(name, value);
  }
  env.set("TERM", "xterm-256color");
  env.set("COLORTERM", "truecolor");
  env.remove("NO_COLOR");
  env.remove("FORCE_COLOR");
  return env;
}

// Counts a registry's running readers, so that tests and the exit can wait for them.
struct ReaderCount {
  explicit ReaderCount(std::shared_ptr<Ptys::Registry> registry) : registry_(std::move(registry)) {}
  ~ReaderCount() {
    std::lock_guard lock(registry_->readers_mutex);
    --registry_->readers;
    registry_->readers_done.notify_all();
  }
  std::shared_ptr<Ptys::Registry> registry_;
};

void pty_reader(std::shared_ptr<Ptys::Registry> registry, std::string key, UniqueFd reader, std::uint64_t token,
                std::shared_ptr<PtyOutputGate> gate, const Clock* clock) {
  ReaderCount count(registry);
  Utf8Carry carry;
  std::string buffer(kReadSize, '\0');
  std::string pending;  // read, not yet sent
  std::chrono::steady_clock::time_point due;
  bool pause = false;  // the last read was small and added to held output
  auto flush = [&] {
    if (!pending.empty()) gate->data(pending);
    pending.clear();
  };
  while (true) {
    if (pause) {
      pause = false;
      const auto left = due - std::chrono::steady_clock::now();
      if (left > kReadPause) {
        const timespec nap{0, std::chrono::duration_cast<std::chrono::nanoseconds>(kReadPause).count()};
        pollfd wake{gate->wake_fd(), POLLIN, 0};
        if (::ppoll(&wake, 1, &nap, nullptr) > 0) break;  // killed: nothing more goes out
      }
    }
    const bool paused = pending.empty() && gate->congested(kOutputHighWater);
    timespec wait{};
    const timespec* timeout = nullptr;
    if (paused) {
      wait.tv_nsec = 5'000'000;  // looks again at the pages' backlog
      timeout = &wait;
    } else if (!pending.empty()) {
      const auto left = due - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) {
        flush();
        continue;
      }
      wait.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout = &wait;
    }
    pollfd fds[2] = {{reader.get(), static_cast<short>(paused ? 0 : POLLIN), 0}, {gate->wake_fd(), POLLIN, 0}};
    const int ready = ::ppoll(fds, 2, timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;  // killed: nothing more goes out
    if (paused) continue;
    if (ready == 0) {
      flush();
      continue;
    }
    const std::size_t room = std::min(buffer.size(), kEventMax - 3 - pending.size());
    const ssize_t n = ::read(reader.get(), buffer.data(), room);
    if (n > 0) {
      if (pending.empty()) due = std::chrono::steady_clock::now() + kEventDelay;
      pending += carry.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      if (pending.size() + 3 + 4096 > kEventMax) flush();
      pause = !pending.empty() && n < kLargeRead;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // end of output (EIO once the last holder of the terminal has gone) or a failed read
  }
  flush();  // the last output before the end (dropped by the gate once killed)
  reader.reset();
  PtySession ended;  // dropped after the lock: its process is reaped, not signalled
  {
    std::lock_guard lock(registry->mutex);
    const auto it = registry->sessions.find(key);
    if (it != registry->sessions.end() && it->second.token == token) {
      ended = std::move(it->second);
      registry->sessions.erase(it);
    }
    write_attached(attached_keys(registry->sessions), *clock);
  }
  if (ended.writer) ended.writer->close();
  if (gate->shut()) gate->emit_exit();
  // Everything of the session goes before the count does: whoever waits for the
  // readers finds nothing of theirs left open.
  gate.reset();
  ended = PtySession();
}

}  // namespace

// ---- PtyWriter -------------------------------------------------------------

std::expected<void, std::string> PtyWriter::write(std::string_view data) {
  std::lock_guard lock(mutex_);
  if (closed_) return std::unexpected(os_error_text(EIO));
  if (!queue_.empty()) {
    queue_.append(data);
    return {};
  }
  while (!data.empty()) {
    const ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    return std::unexpected(last_os_error());
  }
  if (data.empty()) return {};
  queue_.assign(data);
  if (!draining_) {
    draining_ = true;
    if (auto started = start_detached([self = shared_from_this()] { self->drain(); }); !started) {
      draining_ = false;
      queue_.clear();
      return std::unexpected(started.error());
    }
  }
  return {};
}

void PtyWriter::drain() {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || queue_.empty()) {
        draining_ = false;
        return;
      }
    }
    pollfd fd{fd_.get(), POLLOUT, 0};
    ::poll(&fd, 1, 100);
    std::lock_guard lock(mutex_);
    while (!closed_ && !queue_.empty()) {
      const ssize_t n = ::write(fd_.get(), queue_.data(), queue_.size());
      if (n > 0) {
        queue_.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      queue_.clear();  // the terminal is gone
    }
  }
}

void PtyWriter::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
}

// ---- PtyOutputGate ---------------------------------------------------------

bool PtyOutputGate::congested(std::size_t high_water) const {
  std::lock_guard lock(mutex_);
  if (!events_) return false;
  if (viewers_.empty()) return events_->stream_backlog(platform::EventTarget::all()) > high_water;
  for (const auto& label : viewers_) {
    if (events_->stream_backlog(platform::EventTarget::window(label)) > high_water) return true;
  }
  return false;
}

void PtyOutputGate::add_viewer(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (label.empty() || std::find(viewers_.begin(), viewers_.end(), label) != viewers_.end()) return;
  viewers_.push_back(label);
}

void PtyOutputGate::data(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (shut_ || !events_) return;
  // Written straight from the text: up to 64 KiB an event, many a second.
  std::string payload = "{\"key\":";
  payload += dump_compact(json(key_));
  payload += ",\"data\":";
  append_json_string(payload, text);
  payload += '}';
  if (viewers_.empty()) return events_->emit_stream(events::kPtyData, std::move(payload), platform::EventTarget::all());
  for (std::size_t i = 0; i < viewers_.size(); ++i) {
    events_->emit_stream(events::kPtyData, i + 1 < viewers_.size() ? payload : std::move(payload),
                         platform::EventTarget::window(viewers_[i]));
  }
}

bool PtyOutputGate::shut() {
  std::lock_guard lock(mutex_);
  if (shut_) return false;
  shut_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
  return true;
}

void PtyOutputGate::emit_exit() {
  if (!events_) return;
  json payload = json::object();
  payload["key"] = key_;
  events_->emit(events::kPtyExit, payload);
}

// ---- Ptys ------------------------------------------------------------------

Ptys::Ptys() : registry_(std::make_shared<Registry>()) {}
Ptys::~Ptys() = default;

std::vector<std::string> Ptys::keys() const {
  std::lock_guard lock(registry_->mutex);
  std::vector<std::string> keys;
  keys.reserve(registry_->sessions.size());
  for (const auto& [key, session] : registry_->sessions) keys.push_back(key);
  return keys;
}

bool Ptys::wait_for_readers(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(registry_->readers_mutex);
  return registry_->readers_done.wait_for(lock, timeout, [&] { return registry_->readers == 0; });
}

// ---- commands --------------------------------------------------------------

CommandResult pty_open(App& app, Ptys& ptys, const std::string& key, const std::vector<std::string>& argv,
                       const std::string& cwd, std::uint16_t cols, std::uint16_t rows,
                       const std::optional<EnvPairs>& env, const std::string& viewer) {
  const auto& registry = ptys.registry();
  // Another window attaches to the running terminal: it shows its output too.
  const auto join_open = [&] {
    const auto it = registry->sessions.find(key);
    if (it == registry->sessions.end()) return false;
    it->second.gate->add_viewer(viewer);
    return true;
  };
  {
    std::lock_guard lock(registry->mutex);
    if (join_open()) return false;
  }
  // Asked before the lock: the check may run claude's list.
  if (auto refusal = closed_job_refusal(argv, [] { return list_cli_agents(); })) return std::unexpected(*refusal);
  std::lock_guard lock(registry->mutex);
  if (join_open()) return false;

  auto pair = open_pty(PtySize{cols, rows});
  if (!pair) return std::unexpected(pair.error());
  if (argv.empty()) return std::unexpected(std::string("empty argv"));

  const auto host = agent_host();
  std::string program = argv[0];
  if (program == "claude") {
    if (auto found = host->find_claude()) program = lossy_utf8(found->string());
  }
  if (!host->preview() && !directory_at(cwd)) {
    return std::unexpected(fmt::format("The folder {} no longer exists.", cwd));
  }

  PtyCommand command;
  command.program = program;
  command.args.assign(argv.begin() + 1, argv.end());
  command.cwd = cwd;
  command.env = terminal_environment(*host, env);
  auto child = spawn_on_pty(*pair, command);
  if (!child) return std::unexpected(child.error());
  // From here a failure ends the program it started before answering.
  auto fail = [&](std::string error) -> CommandResult {
    (*child)->kill();
    return std::unexpected(std::move(error));
  };

  auto reader = clone_fd(pair->primary.get());
  if (!reader) return fail(reader.error());
  auto writer_fd = clone_fd(pair->primary.get());
  if (!writer_fd) return fail(writer_fd.error());
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(last_os_error());

  const std::uint64_t token = next_token.fetch_add(1);
  auto gate = std::make_shared<PtyOutputGate>(app.platform.events, key, std::move(wake));
  gate->add_viewer(viewer);
  {
    std::lock_guard count(registry->readers_mutex);
    ++registry->readers;
  }
  auto reader_fd = std::make_shared<UniqueFd>(std::move(*reader));
  // The reader takes the captures over: a copy left in the thread's function
  // would keep the eventfd open past the reader count.
  auto started = start_detached([registry, key, reader_fd, token, gate, clock = app.clock]() mutable {
    pty_reader(std::move(registry), std::move(key), std::move(*reader_fd), token, std::move(gate), clock);
  });
  if (!started) {
    {
      std::lock_guard count(registry->readers_mutex);
      --registry->readers;
      registry->readers_done.notify_all();
    }
    return fail(started.error());
  }

  PtySession session;
  session.master = std::move(pair->primary);
  session.writer = std::make_shared<PtyWriter>(std::move(*writer_fd));
  session.child = std::move(*child);
  session.token = token;
  session.gate = std::move(gate);
  registry->sessions.emplace(key, std::move(session));
  write_attached(attached_keys(registry->sessions), *app.clock);
  return true;
}

CommandResult pty_write(Ptys& ptys, const std::string& key, const std::string& data) {
  std::shared_ptr<PtyWriter> writer;
  {
    std::lock_guard lock(ptys.registry()->mutex);
    const auto it = ptys.registry()->sessions.find(key);
    if (it == ptys.registry()->sessions.end()) return std::unexpected(std::string("no such terminal"));
    writer = it->second.writer;
  }
  if (data.empty()) return nullptr;
  // Written outside the registry's lock: a program that does not read holds up
  // neither the other terminals nor this one's kill.
  if (auto written = writer->write(data); !written) return std::unexpected(written.error());
  return nullptr;
}

CommandResult pty_resize(Ptys& ptys, const std::string& key, std::uint16_t cols, std::uint16_t rows) {
  std::lock_guard lock(ptys.registry()->mutex);
  const auto it = ptys.registry()->sessions.find(key);
  if (it == ptys.registry()->sessions.end()) return std::unexpected(std::string("no such terminal"));
  if (auto resized = resize_pty(it->second.master.get(), PtySize{cols, rows}); !resized) {
    return std::unexpected(resized.error());
  }
  return nullptr;
}

void kill_pty(App& app, Ptys& ptys, const std::string& key) {
  std::shared_ptr<PtyOutputGate> gate;
  bool announce = false;
  {
    std::lock_guard lock(ptys.registry()->mutex);
    const auto it = ptys.registry()->sessions.find(key);
    if (it != ptys.registry()->sessions.end()) {
      PtySession session = std::move(it->second);
      ptys.registry()->sessions.erase(it);
      gate = session.gate;
      // Shut first: from here on the old reader sends nothing under this key.
      announce = gate->shut();
      session.child->kill();
      session.master.reset();
      session.writer->close();
      session.writer.reset();
      session.child.reset();
    }
  }
  publish_attached_now(ptys, *app.clock);
  if (announce) gate->emit_exit();
}

void kill_pty(App& app, const std::string& key) {
  if (auto ptys = app.states.get<Ptys>()) kill_pty(app, *ptys, key);
}

CommandResult pty_kill(App& app, Ptys& ptys, const std::string& key) {
  kill_pty(app, ptys, key);
  return nullptr;
}

}  // namespace korvane
