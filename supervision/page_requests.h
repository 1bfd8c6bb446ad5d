#pragma once
// Page writes into the shared folder: request files the companion plugin takes up
// (fill a session's prompt, rename a session) and the session's prompt queue.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/env_view.h"
#include "base/json.h"

namespace korvane {

// A session name after normalisation holds 1 to 80 characters.
inline constexpr std::size_t kMaxSessionName = 80;

// Runs of Unicode white space become one blank; nothing at either end.
std::string normalize_name(std::string_view name);

// fill/<sessionId>.json = {"at", "text"} compact, through fill/.<sessionId>.json.tmp.
std::expected<void, std::string> fill_session(const std::string& session_id, const std::string& text,
                                              const EnvView& env = EnvView::process());
// fill/<sessionId>.json = {"args", "at", "command": "rename"} compact.
std::expected<void, std::string> rename_session(const std::string& session_id, const std::string& name,
                                                const EnvView& env = EnvView::process());

// Stores the page's queue with `v` 1 and `updatedAt` now, pretty, through
// queue/.<sessionId>.json.tmp, under the session's queue lock. Items another writer
// added after the page's copy was made (created after the copy's `updatedAt`) and
// that the page's copy cannot know are kept at the front, so a save from a copy
// that is a moment old never drops them.
std::expected<void, std::string> queue_save(const std::string& session_id, const json& queue,
                                            const EnvView& env = EnvView::process());
}  // namespace korvane
