#pragma once
// Session ids whose agents wait for a restart until they are quiet.
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One set for the process (kept as a managed state), never written to disk.
class PendingRestarts {
 public:
  // False when the id was already there.
  bool add(std::string session_id);
  // False when the id was not there.
  bool remove(std::string_view session_id);
  // A copy of the set (its order means nothing).
  std::vector<std::string> copy() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> ids_;
};

}  // namespace korvane
