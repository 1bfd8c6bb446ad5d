#pragma once
// Plain descriptor reading and writing with the EINTR retries every caller needs.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Appends what `fd` yields to `into` until end of file, or until more than
// `limit` bytes were read in total (so a caller can tell a file that grew past
// its limit). 0, or the errno of the read that failed.
int read_to_end(int fd, std::string& into, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes all of `bytes`; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// The absolute path with every link resolved (realpath); none when it fails.
std::optional<std::string> real_path(const std::filesystem::path& path);

}  // namespace korvane
