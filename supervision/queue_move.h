#pragma once
// Handing a session's prompt queue and sent log over to the session that carries
// it on.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/env_view.h"
#include "base/json.h"

namespace korvane {

// The sent log keeps this many newest entries after a merge, and besides them
// every entry of an item still queued.
inline constexpr std::size_t kSentLogKeep = 200;

// Merged sent-log entries: sorted by `at`, equal entries once, the newest
// kSentLogKeep and every entry whose id is among `queued_ids`.
std::vector<json> merge_sent_entries(std::vector<json> entries, const std::vector<std::string>& queued_ids);

// Moves queue/<from>.json to <to> (renamed when <to> has no queue, else the
// missing items appended to <to>'s) and merges the sent logs into <to>'s. The
// sent log is merged first and the source's files are removed last, so a move cut
// at any point leaves every queued item beside its sent records. Refuses ids the
// one id validator refuses, and equal ids, with "bad session id"; a source queue
// that cannot be read moves nothing; a target queue that cannot be read is kept
// aside. The error names the file.
// Holds both sessions' queue locks throughout.
std::expected<void, std::string> queue_move(std::string_view from, std::string_view to,
                                            const EnvView& env = EnvView::process());
// The same inside an explicit queue folder.
std::expected<void, std::string> queue_move_in(const std::filesystem::path& folder, std::string_view from,
                                               std::string_view to);

// queue_move_in for the callers that carry on after a resume: a failed move is
// written to stderr (the queue stays with the old id, whole); false then.
bool move_queue_or_log(const std::filesystem::path& folder, const std::string& from, const std::string& to);

// At start, the moves a kill cut short: a merge cut before the source was removed
// (every item of a queue stands in another one) is finished; and a move cut by an
// older version between the queue and its sent log left the log under the old id
// and the items under the new: each queue gets the records of its items found in
// sent logs that have no queue. The ids of the queues mended.
std::vector<std::string> repair_split_queue_moves(const std::filesystem::path& folder);

}  // namespace korvane
