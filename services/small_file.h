#pragma once
// Reading the small files of the data folder whole.
#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

// The file's bytes; none when it cannot be opened or read, is not a regular
// file, or holds more than `limit` bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit = 1 << 16);

}  // namespace korvane
