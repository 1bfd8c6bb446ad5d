#pragma once
// Plain descriptor reading and writing with the EINTR retries every caller needs.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace korvane {

// The most a record file (a JSON file of the Claude or data folders) may hold.
inline constexpr std::size_t kRecordReadLimit = std::size_t{64} << 20;

inline constexpr const char* kNotRegularFile = "not a regular file";

// The shared file reader. Opens without blocking (a FIFO or a device never holds
// the caller) and accepts only a regular file; with `follow_links` false a link
// in the last place is refused. The error is the system's sentence, or
// kNotRegularFile.
std::expected<UniqueFd, std::string> open_regular(const std::filesystem::path& path, bool follow_links = true);
// The whole of a regular file, refused with "file larger than N bytes" past `limit`.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t limit = kRecordReadLimit);

// The same, with none when nothing is at `path` (a file that is there but cannot
// be read stays an error, so a caller never mistakes it for a missing one).
std::expected<std::optional<std::string>, std::string> read_regular_file_if_any(const std::filesystem::path& path,
                                                                                std::size_t limit = kRecordReadLimit);

// Whether a folder scan can see `folder`: fine when it opens or does not exist;
// else the system's sentence (no descriptor left, say), so a scan reports the
// failure instead of answering as if the folder were empty.
std::expected<void, std::string> check_folder_readable(const std::filesystem::path& folder);

// A folder scan that stays inside the folder it began in: the entries' names in
// listing order, and subfolders opened through their parent without following a
// link. No entries when the folder cannot be opened.
class FolderScan {
 public:
  explicit FolderScan(const std::filesystem::path& folder);
  // The folder `name` of `parent`; not opened when it is a link or no folder.
  FolderScan(const FolderScan& parent, const std::string& name);
  ~FolderScan();
  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;

  bool opened() const { return dir_ != nullptr; }
  // The descriptor of the open folder (-1 when not opened), for reading its files.
  int fd() const;
  // Calls `visit(name)` for each entry but "." and "..".
  template <class F>
  void each(F&& visit) {
    while (const char* name = next()) visit(std::string(name));
  }

 private:
  const char* next();
  DIR* dir_ = nullptr;
};

// Removes `root`/`parts...` and everything under it, walking from `root` one
// name at a time without following any link: a link on the way is refused and
// nothing is removed. A link in the last place, and links inside the tree, are
// removed as links; what they name stays. The error is the system's sentence.
std::expected<void, std::string> remove_tree_within(const std::filesystem::path& root,
                                                    const std::vector<std::string>& parts);

// Appends what `fd` yields to `into` until end of file, or until more than
// `limit` bytes were read in total (so a caller can tell a file that grew past
// its limit). 0, or the errno of the read that failed.
int read_to_end(int fd, std::string& into, std::size_t limit = std::numeric_limits<std::size_t>::max());

// The last `bytes` bytes of a regular file as text (invalid UTF-8 replaced); none
// when it cannot be opened or a read fails (never a shorter tail passed off as whole).
std::optional<std::string> read_file_tail(const std::filesystem::path& path, std::size_t bytes);

// Whether two statuses are of one file that did not change between them: the same
// file, size, and modification and change times. What was read of it at the first
// can then be kept instead of reading it again.
bool same_file_version(const struct stat& a, const struct stat& b);

// Writes all of `bytes`; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// The absolute path with every link resolved (realpath); none when it fails.
std::optional<std::string> real_path(const std::filesystem::path& path);

// "file larger than N bytes": why a file past a read limit is refused.
std::string too_large_text(std::size_t limit);

// Writes "<path> skipped: <why>" to stderr, once per path and size: for readers
// that leave a file out and come back to it at every scan.
void log_skipped_file(const std::string& path, std::uint64_t size, std::string_view why);

}  // namespace korvane
