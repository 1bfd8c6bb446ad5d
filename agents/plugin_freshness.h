#pragma once
// Whether sessions run an older copy of the companion plugin: when its files last
// changed, and asking chosen sessions to reload their plugins.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The installed plugin's folder: a folder marketplace's entry, else the
// installPath of installed_plugins.json; none when neither can be read.
std::optional<std::filesystem::path> plugin_folder(const std::filesystem::path& claude);

// Newest modification time (ms) under <folder>/hooks and <folder>/.claude-plugin,
// links counted by their own time and never followed; none without any entry.
std::optional<std::uint64_t> plugin_changed_at(const std::filesystem::path& claude);

}  // namespace korvane
