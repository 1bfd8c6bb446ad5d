#pragma once
// Small commands the page's store starts from: the shared-folder snapshot, whether
// claude is there, the tails of background-job output files, the editor link that
// installs the companion plugin, and the sessions shown in float windows.
#include <cstddef>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/bodies.h"

namespace korvane {

// job_tails reads at most this many bytes from the end of each file.
inline constexpr std::size_t kJobTailBytes = 8192;

// One {path, size, modifiedAt, tail} per path that names a "*.output" file in a
// "tasks" folder under /tmp, /private/tmp, /private/var/folders or `temp_dir`,
// without ".." and without a symbolic link anywhere on the way; others are skipped.
json job_tails(const std::vector<std::string>& paths, const std::string& temp_dir);

// The VS Code link asking the Claude Code extension to install the plugin.
std::string vscode_plugin_install_link();

void bind_snapshot_commands(BodyRegistry& registry);

}  // namespace korvane
