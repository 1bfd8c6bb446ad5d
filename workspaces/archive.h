#pragma once
// Retiring a linked worktree: its archive script, its uncommitted work kept under
// an archive ref of the repository, then the worktree removed (its branch stays).
#include <expected>
#include <string>
#include <string_view>

#include "app/env_view.h"
#include "platform/events.h"

namespace korvane {

inline constexpr const char* kArchiveRefPrefix = "refs/korvane/archived/";

// A folder name made into one valid ref component: characters git refuses become
// '-', and ".." runs, a leading '.', a trailing '.' or ".lock" are broken up.
std::string archive_ref_component(std::string_view folder_name);

// Archives the worktree holding `cwd`: the result sentence, or an error sentence.
// Uncommitted work that cannot be kept leaves the worktree in place; an archive
// ref that already exists is never overwritten (the new one gets a suffix).
std::expected<std::string, std::string> archive_worktree(platform::Emitter* events, const std::string& cwd,
                                                         const EnvView& env = EnvView::process());

}  // namespace korvane
