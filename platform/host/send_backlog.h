#pragma once
// What one page has been sent and not yet taken, and when it has stopped
// taking: the send bound both hosts apply to a page. A page is cut off (its
// connection closed, or its page loaded afresh) when it holds more than
// kPageSendLimit and has taken nothing for kPageStallGrace, or when it holds
// more than kPageQueueMax whatever it takes. A large answer that the page is
// still taking, and events queued behind it meanwhile, never cost the page.
#include <chrono>
#include <cstddef>

#include "platform/host/bridge_message.h"

namespace korvane::platform {

// How long a page holding more than kPageSendLimit may take nothing at all.
inline constexpr std::chrono::seconds kPageStallGrace{15};
// What a page may hold however it takes it: the bound on the memory it costs.
inline constexpr std::size_t kPageQueueMax = std::size_t{256} << 20;

class SendBacklog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SendBacklog(std::chrono::milliseconds grace = kPageStallGrace) : grace_(grace) {}

  // `bytes` more for the page.
  void add(std::size_t bytes, Clock::time_point now) {
    if (queued_ == 0) last_taken_ = now;  // the wait starts with the first byte held
    queued_ += bytes;
  }
  // The page took `bytes` of what it held (all of them or a part of a message).
  void take(std::size_t bytes, Clock::time_point now) {
    queued_ -= bytes < queued_ ? bytes : queued_;
    last_taken_ = now;
  }
  // The page took a part of what it holds, not yet counted out.
  void progress(Clock::time_point now) { last_taken_ = now; }
  // Everything dropped (the page has gone).
  void clear() { queued_ = 0; }

  std::size_t queued() const { return queued_; }
  // `being_run`: the bytes of the message a page is running now, where the host
  // cannot see its progress through it (a web view runs an event whole).
  bool stalled(Clock::time_point now, std::size_t being_run = 0) const {
    if (queued_ > kPageQueueMax) return true;
    const std::size_t waiting = queued_ - (being_run < queued_ ? being_run : queued_);
    return waiting > kPageSendLimit && now - last_taken_ >= grace_;
  }

 private:
  std::chrono::milliseconds grace_;
  std::size_t queued_ = 0;
  Clock::time_point last_taken_{};
};

}  // namespace korvane::platform
