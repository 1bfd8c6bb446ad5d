#pragma once
// Handing a session's prompt queue and sent log over to the session that carries
// it on.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/env_view.h"

namespace korvane {

// The sent log keeps this many newest entries after a merge.
inline constexpr std::size_t kSentLogKeep = 200;

// Moves queue/<from>.json to <to> (renamed when <to> has no queue, else the
// missing items appended to <to>'s) and merges the sent logs into <to>'s (newest
// 200 by `at`). Refuses ids the one id validator refuses, and equal ids, with
// "bad session id".
// Holds both sessions' queue locks throughout.
std::expected<void, std::string> queue_move(std::string_view from, std::string_view to,
                                            const EnvView& env = EnvView::process());
// The same inside an explicit queue folder.
std::expected<void, std::string> queue_move_in(const std::filesystem::path& folder, std::string_view from,
                                               std::string_view to);

}  // namespace korvane
