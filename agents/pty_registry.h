#pragma once
// The inside of the terminal registry, shared by the terminal commands, their
// reader threads and the attached-terminals list.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agents/pty.h"
#include "agents/pty_process.h"
#include "platform/events.h"

namespace korvane {

// The input side of one terminal. What the terminal takes at once is written at
// once; the rest is queued and written, in order, by a helper thread as the
// program reads, so a program that does not read holds up no caller.
class PtyWriter : public std::enable_shared_from_this<PtyWriter> {
 public:
  explicit PtyWriter(UniqueFd fd) : fd_(std::move(fd)) {}
  std::expected<void, std::string> write(std::string_view data);
  // Drops what is queued; later writes fail.
  void close();

 private:
  void drain();
  std::mutex mutex_;
  UniqueFd fd_;
  std::string queue_;
  bool draining_ = false;
  bool closed_ = false;
};

// What a session's reader may still send. Once shut, no data goes out any more;
// `pty://exit` goes out exactly once, from whoever shuts it.
class PtyOutputGate {
 public:
  PtyOutputGate(platform::Emitter* events, std::string key, UniqueFd wake)
      : events_(events), key_(std::move(key)), wake_(std::move(wake)) {}
  void data(const std::string& text);
  // The pages of window `label` show this terminal from now on: its output
  // goes to them, at the pace they take it. Without any, it goes to every page.
  void add_viewer(const std::string& label);
  // Whether the pages showing it hold more than `high_water` bytes of output
  // not yet taken.
  bool congested(std::size_t high_water) const;
  // Stops the output and wakes the reader; true for the first caller only.
  bool shut();
  void emit_exit();
  int wake_fd() const { return wake_.get(); }

 private:
  mutable std::mutex mutex_;
  bool shut_ = false;
  platform::Emitter* events_;
  std::string key_;
  std::vector<std::string> viewers_;
  UniqueFd wake_;
};

struct PtySession {
  UniqueFd master;
  std::shared_ptr<PtyWriter> writer;
  std::unique_ptr<PtyChild> child;
  std::uint64_t token = 0;
  std::shared_ptr<PtyOutputGate> gate;
};

struct Ptys::Registry {
  std::mutex mutex;
  std::unordered_map<std::string, PtySession> sessions;

  std::mutex readers_mutex;
  std::condition_variable readers_done;
  int readers = 0;
};

}  // namespace korvane
