#pragma once
// The pace of stream output (terminal output) for each window label: what the
// fastest page of the label holds and has not taken. Output waits for the
// fastest page; a page far behind it skips output until it has caught up
// (kStreamLead), then hears `host:resync`. Written by the host's own thread,
// read by producers on any thread.
#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "platform/events.h"

namespace korvane::platform {

// How far a page may fall behind the fastest page of its label before it skips
// stream output, and how little it holds again when it is told to catch up.
inline constexpr std::size_t kStreamLead = std::size_t{8} << 20;
inline constexpr std::size_t kStreamCaughtUp = std::size_t{1} << 20;

// The event a page that skipped stream output gets once it has caught up.
inline constexpr const char* kResyncEvent = "host:resync";

class StreamPace {
 public:
  // Gathers the pages' queues, then publishes them.
  class Count {
   public:
    // A page of `label` holding `queued` bytes (pages skipping output excluded).
    void page(const std::string& label, std::size_t queued) {
      auto [it, fresh] = least_.try_emplace(label, queued);
      if (!fresh) it->second = std::min(it->second, queued);
      least_all_ = std::min(least_all_, queued);
    }

   private:
    friend class StreamPace;
    std::map<std::string, std::size_t> least_;
    std::size_t least_all_ = static_cast<std::size_t>(-1);
  };

  void publish(Count count) {
    std::lock_guard lock(mutex_);
    least_ = std::move(count.least_);
    least_all_ = count.least_all_ == static_cast<std::size_t>(-1) ? 0 : count.least_all_;
  }

  // What the fastest page of `target` holds; 0 when there is none.
  std::size_t of(const EventTarget& target) const {
    std::lock_guard lock(mutex_);
    if (!target.label) return least_all_;
    const auto it = least_.find(*target.label);
    return it == least_.end() ? 0 : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t> least_;
  std::size_t least_all_ = 0;
};

}  // namespace korvane::platform
