#pragma once
// Relocating a closed agent: its conversation goes on in another folder. The
// project memory is carried over, the old background job removed, and a new job
// started in the new folder that resumes the conversation with the old job's
// start flags, minus those that tie it to a worktree.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/invocation.h"
#include "base/json.h"

namespace korvane {

// The session id the new job runs (a JSON string). Blocking: up to three runs of
// 30 s each.
CommandResult agent_resume_elsewhere(App& app, const std::string& session_id, const std::string& name,
                                     const std::string& from, const std::string& to);

// Copies the folder tree `source` into `target`: folders recursively, regular files
// (with their permissions) only where the target has no entry of that name,
// symbolic links as links, never the file they point at; other kinds are passed
// over. A missing source copies nothing. The error is the system's text.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& target);

// The strings of a job state's "respawnFlags" array; none when it has none.
std::optional<std::vector<std::string>> respawn_flags(const json& state);

// The flags without "-w"/"--worktree" (and the value after them unless it begins
// with "-") and without "--worktree=…".
std::vector<std::string> without_worktree_flags(const std::vector<std::string>& flags);

}  // namespace korvane
