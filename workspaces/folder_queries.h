#pragma once
// The page's questions about a working folder: does Claude Code trust it, what is
// its git top level, and everything the Run tab needs about its workspace.
#include <expected>
#include <string>

#include "app/env_view.h"
#include "base/json.h"

namespace korvane {

// true / false from the `projects` of Claude Code's .claude.json, walking from the
// folder up to its repository's top level (or the root); null when the file or
// its `projects` cannot be read.
json folder_trusted(const std::string& cwd, const EnvView& env = EnvView::process());

// The git top level of the folder, or null.
json git_root(const std::string& cwd);

// {scripts, port, env, path, root, worktree}, or the Changes tab's words for a
// folder that is gone or in no repository (workspaces/checkout_texts.h).
std::expected<ordered_json, std::string> workspace_info(const std::string& cwd,
                                                        const EnvView& env = EnvView::process());
}  // namespace korvane
