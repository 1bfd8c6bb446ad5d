#pragma once
// The tails of background jobs' output files, as the page's store reads them.
#include <cstddef>
#include <string>
#include <vector>

#include "base/json.h"

namespace korvane {

// job_tails reads at most this many bytes from the end of each file.
inline constexpr std::size_t kJobTailBytes = 8192;

// One {path, size, modifiedAt, tail} per path that names a "*.output" file in a
// "tasks" folder under /tmp, /private/tmp, /private/var/folders or `temp_dir`,
// without ".." and without a symbolic link anywhere on the way; others are skipped.
json job_tails(const std::vector<std::string>& paths, const std::string& temp_dir);
// The same with the system's temporary folder.
json job_tails(const std::vector<std::string>& paths);
}  // namespace korvane
