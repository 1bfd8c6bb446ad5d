// Who may talk to the daemon, decided from the peer's credentials before any
// bus work: a stranger's connection costs a getsockopt and a close, never a
// system-bus connection, so a flood of them cannot starve the lease renewals.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace helper {

// Root and the user of the active seat0 session are served. The console user is
// asked of logind at most once per `ttl`, whoever connects meanwhile.
class PeerGate {
 public:
  using Clock = std::chrono::steady_clock;
  using Lookup = std::function<std::optional<uid_t>()>;
  PeerGate(Lookup console_uid, std::function<Clock::time_point()> now,
           std::chrono::milliseconds ttl = std::chrono::seconds(2));
  bool allowed(uid_t uid);
  // The user of the active seat0 session, asked again at most once per `ttl`.
  std::optional<uid_t> console();

 private:
  Lookup console_uid_;
  std::function<Clock::time_point()> now_;
  std::chrono::milliseconds ttl_;
  std::optional<Clock::time_point> asked_at_;
  std::optional<uid_t> console_;
};

// The connections one round of the accept loop takes, bounded per user: past
// `per_uid`, a user's further connections of the round are closed unserved, so
// one user's flood cannot crowd out another's request.
class RoundBudget {
 public:
  explicit RoundBudget(int per_uid) : per_uid_(per_uid) {}
  bool take(uid_t uid) { return ++used_[uid] <= per_uid_; }

 private:
  int per_uid_;
  std::map<uid_t, int> used_;
};

}  // namespace helper
