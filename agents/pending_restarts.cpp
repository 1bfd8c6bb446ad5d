#include "agents/pending_restarts.h"

namespace korvane {

bool PendingRestarts::add(std::string session_id) {
  std::lock_guard lock(mutex_);
  return ids_.insert(std::move(session_id)).second;
}

bool PendingRestarts::remove(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  auto it = ids_.find(session_id);
  if (it == ids_.end()) return false;
  ids_.erase(it);
  return true;
}

std::vector<std::string> PendingRestarts::copy() const {
  std::lock_guard lock(mutex_);
  return {ids_.begin(), ids_.end()};
}

}  // namespace korvane
