#pragma once
// What the browser host's page needs where a desktop would show its own dialogs:
// the folders of one folder (the page draws the folder chooser) and the text of
// one of Korvane's logs (the page shows it when no desktop opener exists).
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/env_view.h"
#include "base/json.h"

namespace korvane {

// {path, parent, folders} of the folder at `path` (empty: the home folder):
// `path` resolved without links, `parent` null at the home folder, `folders` the
// names of its visible sub-folders, sorted. Refused for a relative path, a folder
// outside the home folder (after links are resolved) or one the user cannot read.
std::expected<ordered_json, std::string> folder_list(const std::string& path, const EnvView& env = EnvView::process());

// The last `limit` bytes of a log file, as text. Only a ".log" file inside one of
// `roots` (after links are resolved) is read.
std::expected<std::string, std::string> log_text(const std::string& path,
                                                 const std::vector<std::filesystem::path>& roots,
                                                 std::size_t limit = std::size_t{512} << 10);

// The folders Korvane writes its logs in: the data folder and the log folder.
std::vector<std::filesystem::path> log_roots(const EnvView& env = EnvView::process());

}  // namespace korvane
