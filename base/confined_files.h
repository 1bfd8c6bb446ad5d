#pragma once
// Opening files inside one folder without trusting a path twice: the folder is
// opened once (never through a link); a request is walked name by name from the
// folder's descriptor without following links, the file is opened once without
// blocking, and the opened file itself is checked: a regular file with a single
// link, owned by this user. A FIFO, device or link swapped in at any moment is
// refused and can never hang the caller. Used for the artifacts folder, whose
// files the agents write and the page shows.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace korvane {

// The two refusals: nothing there, or something there that may not be read.
inline constexpr const char* kConfinedNotFound = "not found";
inline constexpr const char* kConfinedForbidden = "forbidden";

struct ConfinedFile {
  UniqueFd fd;  // blocking reads
  std::uint64_t size = 0;
  std::string name;  // the last name, for the content type
};

class ConfinedFolder {
 public:
  // Opens `root` once; refused when it is a link or not a folder.
  static std::expected<ConfinedFolder, std::string> open(const std::filesystem::path& root);

  const std::filesystem::path& path() const { return path_; }

  // `requested` is an absolute path inside the folder (as the page builds it,
  // from the folder's path as given or resolved).
  std::expected<ConfinedFile, std::string> open_file(std::string_view requested) const;
  // The file at these names below the folder, one per level.
  std::expected<ConfinedFile, std::string> open_file(const std::vector<std::string>& names) const;

 private:
  std::filesystem::path path_;  // as given
  std::string real_;            // its resolved form, also accepted as a prefix
  UniqueFd dir_;
};

}  // namespace korvane
