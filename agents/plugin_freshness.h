#pragma once
// Whether sessions run an older copy of the companion plugin: when its files last
// changed, and asking chosen sessions to reload their plugins.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/env_view.h"

namespace korvane {

// The installed plugin's folder: a folder marketplace's entry, else the
// installPath of installed_plugins.json; none when neither can be read.
std::optional<std::filesystem::path> plugin_folder(const std::filesystem::path& claude);

// Newest modification time (ms) under <folder>/hooks and <folder>/.claude-plugin,
// links counted by their own time and never followed; none without any entry.
std::optional<std::uint64_t> plugin_changed_at(const std::filesystem::path& claude);

// Queues "/reload-plugins" first in each session's queue; the number queued, or the
// last failure when every session failed. Nothing in preview mode.
std::expected<std::uint64_t, std::string> plugin_reload(const std::vector<std::string>& session_ids,
                                                        const EnvView& env = EnvView::process());
}  // namespace korvane
