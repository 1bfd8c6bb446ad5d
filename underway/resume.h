#pragma once
// Putting a prompt at the front of a session's queue so that it runs as soon as
// the session is idle: the automatic resumption after a dropped connection and
// the plugin reload both go through here.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/env_view.h"
#include "base/json.h"
#include "underway/underway.h"

namespace korvane {

// The prompt that resumes an agent whose turn the connection cut off.
inline constexpr const char* kResumePrompt = "The connection dropped before you finished. Continue where you left off.";

// Fills `size` bytes from the system's random source; false when none can be had.
using RandomBytes = bool (*)(unsigned char* out, std::size_t size);
bool system_random_bytes(unsigned char* out, std::size_t size);

// "q_" and 8 characters of 0-9a-z; none when no random bytes can be had.
std::expected<std::string, std::string> new_item_id(RandomBytes random = system_random_bytes);

// Inserts {createdAt, id, runNowAt, text} (runNowAt = createdAt = `time_ms`: due at
// once) at the front of queue/<sessionId>.json, dropping items with the same text,
// and writes the file atomically under the session's queue lock. Errors: "bad
// session id", "queue paused", the system's text, or the reason an existing file
// that cannot be read was left untouched.
std::expected<void, std::string> enqueue_prompt(std::string_view session_id, std::string_view text,
                                                std::uint64_t time_ms, const EnvView& env = EnvView::process(),
                                                RandomBytes random = system_random_bytes);
// The same inside an explicit queue folder (created when missing).
std::expected<void, std::string> enqueue_prompt_in(const std::filesystem::path& folder, std::string_view session_id,
                                                   std::string_view text, std::uint64_t time_ms,
                                                   RandomBytes random = system_random_bytes);
// Queues "/reload-plugins" first in each session's queue; the number queued, or the
// last failure when every session failed. Nothing in preview mode.
std::expected<std::uint64_t, std::string> plugin_reload(const std::vector<std::string>& session_ids,
                                                        const EnvView& env = EnvView::process());

// One pass of the automatic resumption: for each fresh idle session whose
// transcript ends in a transient API error, once the connection has been back for
// 15 s, queues the resume prompt first (each error once, at most three per
// session an hour). Runs under the Underway lock. Returns (name, session id) of
// each session resumed, for the caller to announce after the lock is released.
std::vector<std::pair<std::string, std::string>> resume_interrupted(Underway& underway,
                                                                    const std::vector<json>& sessions,
                                                                    const NetStatus& net, std::uint64_t now_ms,
                                                                    const std::filesystem::path& claude_dir,
                                                                    RandomBytes random = system_random_bytes);

}  // namespace korvane
