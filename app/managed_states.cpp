#include "app/managed_states.h"

#include <cstdio>
#include <cstdlib>

namespace korvane {

void ManagedStates::put(std::type_index type, std::shared_ptr<void> state, const char* name) {
  {
    std::lock_guard lock(mutex_);
    if (states_.emplace(type, std::move(state)).second) return;
  }
  // Registering a type twice is a programming error in start-up.
  std::fprintf(stderr, "state of type %s is already managed\n", name);
  std::fflush(stderr);
  std::exit(101);
}

std::shared_ptr<void> ManagedStates::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second;
}

}  // namespace korvane
