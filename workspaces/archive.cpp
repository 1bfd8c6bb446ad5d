#include "workspaces/archive.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <ranges>
#include <vector>

#include "base/text.h"
#include "workspaces/runner.h"
#include "workspaces/scripts.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// Why a git run failed, for the user: its error output, else its status.
std::string git_failure(const std::expected<ProcessResult, std::string>& run) {
  if (!run) return run.error();
  std::string text = trim(lossy_utf8(run->err));
  return text.empty() ? "git ended with " + run->status_text() : text;
}

std::string not_kept(const std::string& reason) {
  return "Could not keep the uncommitted changes, so the worktree was not removed: " + reason;
}

// True when git reports nothing uncommitted (ignored files aside); false also when
// it cannot tell.
bool worktree_clean(const fs::path& top) {
  auto status = run_git_output(top, {"status", "--porcelain", "--untracked-files=all"});
  return status && status->empty();
}

// Points a fresh ref at `commit`: the name itself, else the first free of
// name-2, name-3, …; the empty old value makes git refuse to replace a ref that
// appeared meanwhile.
std::expected<std::string, std::string> make_archive_ref(const fs::path& main, const std::string& component,
                                                         const std::string& commit) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string ref = kArchiveRefPrefix + (n == 1 ? component : fmt::format("{}-{}", component, n));
    auto exists = git_process(main, {"show-ref", "--verify", "--quiet", ref});
    if (!exists) return std::unexpected(exists.error());
    if (exists->success()) continue;
    auto made = git_process(main, {"update-ref", ref, commit, ""});
    if (made && made->success()) return ref;
    auto raced = git_process(main, {"show-ref", "--verify", "--quiet", ref});
    if (raced && raced->success()) continue;
    return std::unexpected(git_failure(made));
  }
  return std::unexpected(std::string("every archive ref name for it is taken"));
}

// The largest ignored file kept with the changes; a larger one (a database, a
// dump) would swell the repository.
constexpr std::uintmax_t kMostIgnoredKept = std::uintmax_t{4} << 20;

// Ignored folders that hold only what a build or a package manager makes again:
// these alone go with the worktree without being kept.
bool rebuildable_folder(std::string_view name) {
  static constexpr std::string_view kRebuildable[] = {"node_modules",
                                                      "bower_components",
                                                      ".pnpm-store",
                                                      "build",
                                                      "dist",
                                                      "out",
                                                      "target",
                                                      "_build",
                                                      "cmake-build-debug",
                                                      "cmake-build-release",
                                                      ".gradle",
                                                      ".venv",
                                                      "venv",
                                                      "__pycache__",
                                                      ".pytest_cache",
                                                      ".mypy_cache",
                                                      ".ruff_cache",
                                                      ".tox",
                                                      ".nox",
                                                      ".next",
                                                      ".nuxt",
                                                      ".svelte-kit",
                                                      ".parcel-cache",
                                                      ".turbo",
                                                      ".cache",
                                                      "coverage",
                                                      ".angular",
                                                      ".dart_tool",
                                                      ".stack-work",
                                                      "zig-cache",
                                                      ".zig-cache",
                                                      "obj"};
  return std::ranges::find(kRebuildable, name) != std::end(kRebuildable);
}

// Whether some folder on `path` (relative, '/'-separated) is rebuildable.
bool inside_rebuildable(std::string_view path) {
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) return false;  // the last part is the file itself
    if (rebuildable_folder(path.substr(at, slash - at))) return true;
    at = slash + 1;
  }
  return false;
}

// The ignored files inside an ignored folder git lists as a whole; none when
// git could not list them.
std::optional<std::vector<std::string>> ignored_files_in(const fs::path& top, const std::string& folder) {
  auto listed = git_process(
      top, {"--literal-pathspecs", "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--", folder});
  if (!listed || !listed->success()) return std::nullopt;
  std::vector<std::string> files;
  for (const auto part : std::views::split(std::string_view(listed->out), '\0')) {
    if (!part.empty()) files.emplace_back(std::string_view(part));
  }
  return files;
}

// Stages the ignored files (a `.env`, a local setting, `secrets/prod.env` in an
// ignored folder), so the stash commit keeps them; only folders of known build
// output and dependencies go unkept. Gives the ignored files left out for
// their size, or why the others could not all be staged (then nothing may go).
std::expected<std::vector<std::string>, std::string> stage_ignored_files(const fs::path& top) {
  auto listed = git_process(top, {"status", "--porcelain", "--ignored", "-z"});
  if (!listed || !listed->success()) return std::unexpected(git_failure(listed));
  std::vector<std::string> candidates;
  const std::string_view out = listed->out;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\0', at);
    if (end == std::string_view::npos) end = out.size();
    const std::string_view record = out.substr(at, end - at);
    at = end + 1;
    if (record.size() > 3 && std::string_view("RC").find_first_of(record.substr(0, 2)) != std::string_view::npos) {
      at = out.find('\0', at) + 1;  // a rename's old name follows
      if (at == 0) break;
      continue;
    }
    if (!record.starts_with("!! ")) continue;
    const std::string path(record.substr(3));
    if (!path.ends_with('/')) {
      candidates.push_back(path);
      continue;
    }
    if (inside_rebuildable(path)) continue;
    auto inside = ignored_files_in(top, path);
    if (!inside) return std::unexpected("git could not list the ignored files in " + lossy_utf8(path));
    for (auto& file : *inside) {
      if (!inside_rebuildable(file)) candidates.push_back(std::move(file));
    }
  }
  std::string keep;
  std::vector<std::string> too_large;
  for (const auto& path : candidates) {
    std::error_code ec;
    const auto status = fs::symlink_status(top / path, ec);
    if (!ec && fs::is_regular_file(status) && fs::file_size(top / path, ec) > kMostIgnoredKept) {
      too_large.push_back(lossy_utf8(path));
      continue;
    }
    keep += path;
    keep += '\0';
  }
  if (!keep.empty()) {
    auto added = git_process(top, {"--literal-pathspecs", "add", "-f", "--pathspec-from-file=-", "--pathspec-file-nul"},
                             std::move(keep));
    if (!added || !added->success()) return std::unexpected(git_failure(added));
  }
  return too_large;
}

}  // namespace

std::string archive_ref_component(std::string_view folder_name) {
  std::string out;
  for (char c : folder_name) {
    const auto u = static_cast<unsigned char>(c);
    const bool refused = u < 0x20 || u == 0x7f || std::string_view(" ~^:?*[\\/").find(c) != std::string_view::npos;
    if (refused || (c == '.' && !out.empty() && out.back() == '.') || (c == '{' && !out.empty() && out.back() == '@')) {
      out += '-';
    } else {
      out += c;
    }
  }
  if (out.empty() || out == "@") return "workspace";
  if (out.front() == '.') out.front() = '-';
  if (out.back() == '.') out.back() = '-';
  if (out.ends_with(".lock")) out += '-';
  return lossy_utf8(out);
}

std::expected<std::string, std::string> archive_worktree(platform::Emitter* events, const std::string& cwd,
                                                         const EnvView& env) {
  auto roots = repo_roots(cwd);
  if (!roots) return std::unexpected(std::string("Not a git repository."));
  const fs::path& top = roots->top;
  const fs::path& main = roots->main;
  if (same_path(top.string(), main.string())) {
    return std::unexpected(std::string("This is the repo's main checkout, not a worktree of its own."));
  }

  const Scripts scripts = load_scripts(main, env);
  if (scripts.archive && !trim(*scripts.archive).empty()) {
    auto ran = run_script(events, "archive", *scripts.archive, top, env);
    if (!ran) return std::unexpected(ran.error());
  }

  std::string name = last_component(lossy_utf8(top.string()));
  if (name.empty()) name = "workspace";

  // Nothing may be removed unless every change is in the stash commit, or there was none.
  auto added = git_process(top, {"add", "-A"});
  if (!added || !added->success()) {
    if (!worktree_clean(top)) return std::unexpected(not_kept(git_failure(added)));
  }
  const auto too_large = stage_ignored_files(top);
  if (!too_large) return std::unexpected(not_kept(too_large.error()));
  auto stash = git_process(top, {"stash", "create", fmt::format("Korvane: {} when archived", name)});
  if (!stash || !stash->success()) return std::unexpected(not_kept(git_failure(stash)));
  const std::string commit = trim(lossy_utf8(stash->out));

  std::string kept;
  if (commit.empty()) {
    if (!worktree_clean(top)) return std::unexpected(not_kept("git made no commit of them"));
  } else {
    auto ref = make_archive_ref(main, archive_ref_component(name), commit);
    if (!ref) return std::unexpected(not_kept(ref.error()));
    kept = fmt::format(" Its uncommitted changes are kept in {0} (git stash apply {0}).", *ref);
  }

  const std::string branch = run_git(top, {"rev-parse", "--abbrev-ref", "HEAD"}).value_or("");
  auto removed = git_process(main, {"worktree", "remove", "--force", top.string()});
  if (!removed) return std::unexpected(removed.error());
  if (!removed->success()) return std::unexpected(trim(lossy_utf8(removed->err)));
  std::string gone;
  if (!too_large->empty()) {
    gone = fmt::format(" Ignored files over 4 MiB went with the worktree: {}.", fmt::join(*too_large, ", "));
  }
  return fmt::format("Archived {}; its branch {} stays.", name, branch) + kept + gone;
}

}  // namespace korvane
