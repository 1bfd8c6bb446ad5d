#pragma once
// What an agent changed in its folder: files touched since its branch left the
// default branch, its commits, and the uncommitted work, untracked files included.
// Everything is asked of git afresh at each call; nothing is kept.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace korvane {

struct FileChange {
  std::string path;                 // after the change; a deleted file's old path
  std::optional<std::string> from;  // the path before a rename
  std::string status = "modified";  // "added", "deleted", "renamed" or "modified"
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  bool binary = false;
  std::string hunks;  // from the first "@@" on; empty when none or dropped by a limit
  bool truncated = false;
  bool operator==(const FileChange&) const = default;
};

struct Changes {
  std::string root;
  std::optional<std::string> branch;  // none when HEAD is detached
  std::string base;                   // the default branch's name, or "HEAD"
  std::optional<std::string> default_branch;
  std::uint64_t commits = 0;
  std::vector<FileChange> files;
  bool truncated = false;  // the total budget emptied at least one file's hunks
};

// Bytes of hunk text kept per file, and over all files of one answer.
inline constexpr std::size_t kFileHunkLimit = 300'000;
inline constexpr std::size_t kTotalHunkBudget = 2'000'000;
// Untracked files larger than this are listed without a diff.
inline constexpr std::uintmax_t kUntrackedSizeLimit = 300'000;
inline constexpr std::size_t kUntrackedCount = 60;

// `git diff --raw -z` as per-file records: names and statuses, nothing counted.
std::vector<FileChange> parse_raw_changes(std::string_view raw);
// git's unified diff as per-file records without names: counts, binary and hunks.
std::vector<FileChange> parse_unified_diff(std::string_view diff);
// `files` with the counts, binary marks and hunks of the same files' sections.
std::vector<FileChange> with_sections(std::vector<FileChange> files, const std::vector<FileChange>& sections);

// Empties the hunks of every file from the one that takes the running total above
// the budget onwards; true when any was emptied.
bool apply_hunk_budget(std::vector<FileChange>& files, std::size_t budget = kTotalHunkBudget);

// The changes of the folder's checkout, or "The folder <folder> no longer exists." or
// "This folder is not in a git repository.".
std::expected<Changes, std::string> collect_changes(const std::filesystem::path& folder);

ordered_json changes_to_json(const Changes& changes);

// The page command's body: the changes as JSON, or the error sentence.
std::expected<ordered_json, std::string> agent_changes(const std::string& cwd);

}  // namespace korvane
