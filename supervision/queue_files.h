#pragma once
// Queue files of the shared folder (<claude dir>/korvane/queue/<sessionId>.json and
// the sent logs <sessionId>.sent.json): the atomic JSON write, the per-session
// lock every queue writer of the application takes, and the list operations
// shared by the writers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/env_view.h"
#include "base/json.h"

namespace korvane {

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::uint64_t now_ms();

// <claude dir>/korvane/queue.
std::filesystem::path queue_folder(const EnvView& env = EnvView::process());

// The lock of one session's queue file and sent log. Every writer of the
// application (the page's saves, queue_move, enqueue_prompt, the scheduler) holds
// it across its whole read-modify-write, so no writer works from a file another
// one is about to replace. Two sessions at once: take both with std::scoped_lock.
std::mutex& queue_lock(const std::filesystem::path& folder, std::string_view session_id);

// Pretty JSON (two-space indent, keys in byte order) written to the path with its
// extension replaced by "json.tmp", then renamed over the path. Creates no folder.
// The error is the system's text.
std::expected<void, std::string> write_json_atomic(const std::filesystem::path& path, const json& value);

// A time read from JSON: any number, truncated toward zero and clamped to the
// signed 64-bit range (NaN gives 0); none for anything else.
std::optional<std::int64_t> json_time(const json& value);

// The string `id` of every item that is an object, in order.
std::vector<std::string> item_ids(const json& items);
// Copies of the items whose `id` is not a string among `ids` (items without a
// string `id` always remain), in order.
std::vector<json> items_missing_from(const json& items, const std::vector<std::string>& ids);
// Stable ascending sort by the entries' `at` (0 when not an object or not a number).
void sort_by_at(std::vector<json>& entries);

}  // namespace korvane
