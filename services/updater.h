#pragma once
// Update checks: the update found by the last check.
#include <mutex>
#include <optional>
#include <string>

namespace korvane {

// A newer build offered by the update source.
struct Update {
  std::string version;
  std::optional<std::string> notes;
};

// The managed state of the updater: empty at start; a check that finds a newer
// build replaces it, installing takes it out. The lock is never held across a
// network operation.
class Pending {
 public:
  Pending();
  std::mutex mutex;
  std::optional<Update> update;
};

}  // namespace korvane
