#pragma once
// The Costs view's commands: the cached cost report, and how many days Claude Code
// keeps session transcripts (`cleanupPeriodDays` of Claude Code's settings.json,
// a file Claude Code owns and the user may edit: only that one value's text is
// changed, and nothing that cannot be changed safely is touched).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "app/env_view.h"
#include "base/json.h"

namespace korvane {

inline constexpr std::uint64_t kDefaultRetentionDays = 30;

// cleanupPeriodDays of <claude dir>/settings.json when a non-negative integer, else 30.
std::uint64_t retention_get(const EnvView& env = EnvView::process());

// The file's text with cleanupPeriodDays set to `days` (the value's text replaced,
// or one line inserted after the opening brace), proved to parse to the expected
// settings; or the sentence saying why the file stays as it is.
std::expected<std::string, std::string> retention_text(const std::string& text, std::uint64_t days,
                                                       const std::string& shown_path);

// Sets the retention. The file keeps its mode; a symbolic link is followed and the
// file it names is replaced; a file changed by someone else meanwhile is left as
// it is. Answers the days stored, or the error sentence. `before_switch` runs
// between writing the new text and the last look at the file (for tests).
std::expected<std::uint64_t, std::string> retention_set(std::uint64_t days, const EnvView& env = EnvView::process(),
                                                        const std::function<void()>& before_switch = {});
}  // namespace korvane
