#pragma once
// A repository's workspace scripts (setup, run actions, archive) and where they are
// found: Conductor's files in the main checkout, else Korvane's own
// workspace-scripts.json. Scripts belong to a repository, so every lookup goes
// through its main root, never a linked worktree.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/env_view.h"
#include "base/json.h"
#include "base/process.h"

namespace korvane {

// One command the Run tab can start.
struct RunAction {
  std::string id;       // "run" for an action made from a single command text
  std::string command;  // a shell command line (run with /bin/sh -lc)
  bool is_default = false;
  bool operator==(const RunAction&) const = default;
};

struct Scripts {
  std::optional<std::string> setup;
  std::vector<RunAction> run;
  std::optional<std::string> archive;
  std::optional<std::string> run_mode;                            // "nonconcurrent": one action at a time
  std::vector<std::pair<std::string, std::string>> preview_urls;  // (name, url)
  std::optional<std::string> source;  // ".conductor/settings.toml", "conductor.json" or "Korvane"
  bool operator==(const Scripts&) const = default;
};

inline constexpr const char* kScriptsFile = "workspace-scripts.json";

// {setup, run, archive, runMode, previewUrls, source} in that order; absent values null.
ordered_json scripts_to_json(const Scripts& scripts);
// The reverse: `run` and `previewUrls` required, the other four optional or null,
// unknown keys ignored, each run action with all three keys. The error names the fault.
std::expected<Scripts, std::string> scripts_from_json(const json& value);

// `git -C <folder> <args...>` run with the login shell's PATH, output captured,
// `input` (if any) on its standard input; the system's error text when git
// cannot start.
std::expected<ProcessResult, std::string> git_process(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& args,
                                                      std::optional<std::string> input = std::nullopt);

// Trimmed standard output of `git -C <folder> <args...>` run with the login shell's
// PATH; none when git cannot start, fails, or prints nothing.
std::optional<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args);
// Like run_git, but an empty output is an answer of its own (the empty text).
std::optional<std::string> run_git_output(const std::filesystem::path& folder, const std::vector<std::string>& args);

struct RepoRoots {
  std::filesystem::path top;   // the folder's own checkout (a linked worktree's folder)
  std::filesystem::path main;  // the main checkout, which holds the shared git folder
};
// None outside a repository, for a missing folder, or without git.
std::optional<RepoRoots> repo_roots(const std::filesystem::path& folder);

// True when the two paths have the same components (a trailing or doubled '/' and
// "." components do not count).
bool same_path(std::string_view a, std::string_view b);

// Conductor's settings.toml; text that is not TOML gives empty scripts.
Scripts read_conductor_settings(std::string_view toml_text);

// The first source that can be read: .conductor/settings.toml (with
// settings.local.toml laid over it), conductor.json, the saved entry. Never fails.
Scripts load_scripts(const std::filesystem::path& main_root, const EnvView& env = EnvView::process());

// The saved scripts by main-root text; empty when anything of the file cannot be read.
std::map<std::string, Scripts> load_saved_scripts(const EnvView& env = EnvView::process());

// The page's scripts editor: stores setup, one run command and archive (each
// trimmed; empty means none) as the repository's whole entry. A file that exists
// but cannot be read is never replaced. Errors: "Not a git repository.",
// "no app data dir", the reason the file was left untouched, or the system's text.
std::expected<void, std::string> workspace_scripts_save(const std::string& cwd, const std::optional<std::string>& setup,
                                                        const std::optional<std::string>& run,
                                                        const std::optional<std::string>& archive,
                                                        const EnvView& env = EnvView::process());

}  // namespace korvane
