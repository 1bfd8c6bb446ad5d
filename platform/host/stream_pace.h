#pragma once
// The pace of stream output (terminal output) for each window label: what the
// fastest page of the label holds and has not taken. Output waits for the
// fastest page; a page far behind it skips output until it has caught up
// (kStreamLead), then hears `host:resync`. Written by the host's own thread,
// read by producers on any thread.
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
  // Gathers the pages' queues, then publishes them. The host keeps one and
  // fills it afresh on every change: a page's labels are few and short, so
  // neither filling nor publishing allocates once it has room.
  class Count {
   public:
    void clear() {
      least_.clear();
      least_all_ = kNone;
    }
    // A page of `label` holding `queued` bytes (pages skipping output excluded).
    void page(const std::string& label, std::size_t queued) {
      least_all_ = std::min(least_all_, queued);
      for (auto& [l, least] : least_) {
        if (l == label) {
          least = std::min(least, queued);
          return;
        }
      }
      least_.emplace_back(label, queued);
    }

   private:
    friend class StreamPace;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::pair<std::string, std::size_t>> least_;
    std::size_t least_all_ = kNone;
  };

  void publish(const Count& count) {
    std::lock_guard lock(mutex_);
    least_ = count.least_;
    least_all_ = count.least_all_ == Count::kNone ? 0 : count.least_all_;
  }

  // What the fastest page of `target` holds; 0 when there is none.
  std::size_t of(const EventTarget& target) const {
    std::lock_guard lock(mutex_);
    if (!target.label) return least_all_;
    for (const auto& [label, least] : least_) {
      if (label == *target.label) return least;
    }
    return 0;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::size_t>> least_;
  std::size_t least_all_ = 0;
};

}  // namespace korvane::platform
