#include "helper/peers.h"

namespace helper {

PeerGate::PeerGate(Lookup console_uid, std::function<Clock::time_point()> now, std::chrono::milliseconds ttl)
    : console_uid_(std::move(console_uid)), now_(std::move(now)), ttl_(ttl) {}

bool PeerGate::allowed(uid_t uid) {
  if (uid == 0) return true;
  const auto user = console();
  return user && *user == uid;
}

std::optional<uid_t> PeerGate::console() {
  const auto now = now_();
  if (!asked_at_ || now - *asked_at_ >= ttl_) {
    console_ = console_uid_();
    asked_at_ = now;
  }
  return console_;
}

}  // namespace helper
