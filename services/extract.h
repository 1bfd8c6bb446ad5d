#pragma once
// Unpacking an update archive into a fresh folder. Refused outright (nothing is
// skipped quietly): absolute paths, ".." components, links that lead outside the
// folder (alone or followed through the other links), hard links, and device,
// FIFO and socket entries. Permissions keep only rwx bits.
#include <expected>
#include <filesystem>
#include <string>

namespace korvane {

// `into` must be an existing, empty folder. On failure it may hold part of the
// archive; the caller removes it.
std::expected<void, std::string> extract_archive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& into);

// True when `target`, a link stored at `entry` (both relative to the folder),
// stays inside the folder.
bool link_stays_inside(const std::filesystem::path& entry, const std::string& target);

}  // namespace korvane
