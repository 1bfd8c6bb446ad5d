#pragma once
// The one rule of the application's writers for a file they replace whole: one
// that cannot be read as what it should hold (truncated, garbage, empty, of the
// wrong shape) is kept aside for the user, and named in the log, before anything
// replaces it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace korvane {

// Renames `target` to "<file>.unreadable" (then "-2", "-3", ...) and names the
// move on stderr. The new name, or none when nothing is at `target`; the system's
// sentence when the rename fails (the writer must not replace it then).
std::expected<std::optional<std::filesystem::path>, std::string> keep_aside(const std::filesystem::path& target);

// What a writer reads before it replaces `target`: the JSON there when `accept`
// takes it; none when nothing is there, or when it is no regular file (a folder:
// the write then fails on its own). A regular file that cannot be read as JSON,
// or holds JSON `accept` refuses, is kept aside first and none answered. An error
// only when keeping it aside failed: the caller must not write then.
std::expected<std::optional<json>, std::string> read_for_rewrite(const std::filesystem::path& target,
                                                                 bool (*accept)(const json&));

}  // namespace korvane
