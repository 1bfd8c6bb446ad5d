#include "workspaces/changes.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>

#include "base/text.h"
#include "workspaces/checkout_texts.h"
#include "workspaces/scripts.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// git's output as text; status 1 counts as success (a diff that found differences).
std::optional<std::string> git_run(const fs::path& folder, const std::vector<std::string>& args) {
  auto run = git_process(folder, args);
  if (!run || !run->exit_code || *run->exit_code > 1) return std::nullopt;
  return lossy_utf8(run->out);
}

std::optional<std::string> git_stdout(const fs::path& folder, const std::vector<std::string>& args) {
  auto out = git_run(folder, args);
  if (!out) return std::nullopt;
  std::string text = trim(*out);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Calls `fn` with each line of `text` split at line feeds.
template <typename Fn>
void for_each_line(std::string_view text, Fn fn) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    fn(text.substr(pos, end - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
}

FileChange parse_section(std::string_view section) {
  FileChange file;
  std::string_view header = section;
  std::string_view body;
  if (const std::size_t at = section.find("\n@@"); at != std::string_view::npos) {
    header = section.substr(0, at + 1);
    body = section.substr(at + 1);
  }

  for_each_line(header, [&](std::string_view raw) {
    if (without_cr(raw).starts_with("Binary files")) file.binary = true;
  });

  for_each_line(body, [&](std::string_view raw) {
    const std::string_view line = without_cr(raw);
    if (line.starts_with('+')) ++file.additions;
    if (line.starts_with('-')) ++file.deletions;
  });
  if (body.size() <= kFileHunkLimit) {
    while (body.ends_with('\n')) body.remove_suffix(1);
    file.hunks = std::string(body);
  } else {
    std::size_t cut = kFileHunkLimit;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    file.hunks = std::string(body.substr(0, cut));
    file.truncated = true;
  }
  return file;
}

std::optional<std::uint64_t> read_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> diff_args(std::vector<std::string> rest) {
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff"};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

}  // namespace

std::vector<FileChange> parse_raw_changes(std::string_view raw) {
  std::vector<FileChange> files;
  std::size_t pos = 0;
  auto field = [&]() -> std::optional<std::string_view> {
    const std::size_t nul = raw.find('\0', pos);
    if (nul == std::string_view::npos) return std::nullopt;
    const std::string_view f = raw.substr(pos, nul - pos);
    pos = nul + 1;
    return f;
  };
  while (pos < raw.size()) {
    // ":<old mode> <new mode> <old id> <new id> <status letter><score>", then one
    // name, or two for a rename or copy (the old name first).
    const auto meta = field();
    if (!meta || !meta->starts_with(':')) break;
    const std::size_t blank = meta->rfind(' ');
    const char letter = blank == std::string_view::npos || blank + 1 >= meta->size() ? '?' : (*meta)[blank + 1];
    const auto first = field();
    if (!first) break;
    FileChange file;
    file.path = std::string(*first);
    if (letter == 'R' || letter == 'C') {
      const auto second = field();
      if (!second) break;
      if (letter == 'R') file.from = std::move(file.path);
      file.path = std::string(*second);
      file.status = letter == 'R' ? "renamed" : "added";
    } else if (letter == 'A') {
      file.status = "added";
    } else if (letter == 'D') {
      file.status = "deleted";
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<FileChange> parse_unified_diff(std::string_view diff) {
  constexpr std::string_view kStart = "diff --git ";
  std::vector<FileChange> files;
  std::size_t pos = 0;
  while (pos <= diff.size()) {
    const std::size_t next = diff.find("\ndiff --git ", pos);
    std::string_view piece = diff.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    if (piece.starts_with(kStart)) piece.remove_prefix(kStart.size());
    if (!trim(piece).empty()) files.push_back(parse_section(piece));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return files;
}

bool apply_hunk_budget(std::vector<FileChange>& files, std::size_t budget) {
  std::size_t sum = 0;
  bool emptied = false;
  for (auto& file : files) {
    sum += file.hunks.size();
    if (sum > budget) {
      file.hunks.clear();
      file.truncated = true;
      emptied = true;
    }
  }
  return emptied;
}

std::vector<FileChange> with_sections(std::vector<FileChange> files, const std::vector<FileChange>& sections) {
  for (std::size_t i = 0; i < files.size() && i < sections.size(); ++i) {
    const FileChange& s = sections[i];
    files[i].additions = s.additions;
    files[i].deletions = s.deletions;
    files[i].binary = s.binary;
    files[i].hunks = s.hunks;
    files[i].truncated = s.truncated;
  }
  return files;
}

namespace {

// The files changed between `target` and the working tree: their names exactly as
// git lists them with -z (no header to unquote), then each one's section of the
// patch, which lists the same files in the same order. Should the tree change
// between the two runs and the lists differ, the files are listed without hunks.
std::vector<FileChange> tracked_changes(const fs::path& root, const std::string& target) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto files = parse_raw_changes(git_run(root, diff_args({"--raw", "-z", "-M", target})).value_or(""));
    const auto sections = parse_unified_diff(git_run(root, diff_args({"-M", target})).value_or(""));
    if (sections.size() == files.size()) return with_sections(std::move(files), sections);
    if (attempt == 1) {
      for (auto& f : files) f.truncated = true;
      return files;
    }
  }
  return {};
}

}  // namespace

std::expected<Changes, std::string> collect_changes(const fs::path& folder) {
  if (auto gone = folder_gone(folder)) return std::unexpected(*gone);
  auto top = git_stdout(folder, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(std::string(kNotInRepository));
  Changes changes;
  changes.root = *top;
  const fs::path root(*top);

  if (auto head = git_stdout(root, {"rev-parse", "--abbrev-ref", "HEAD"}); head && *head != "HEAD") {
    changes.branch = *head;
  }
  if (auto origin = git_stdout(root, {"rev-parse", "--abbrev-ref", "origin/HEAD"});
      origin && *origin != "origin/HEAD") {
    changes.default_branch = *origin;
  } else {
    for (const char* name : {"main", "master"}) {
      if (git_stdout(root, {"rev-parse", "--verify", "--quiet", name})) {
        changes.default_branch = name;
        break;
      }
    }
  }

  std::string target = "HEAD";
  changes.base = "HEAD";
  const auto& branch = changes.branch;
  const auto& def = changes.default_branch;
  if (branch && def && *def != *branch && *def != "origin/" + *branch) {
    if (auto merge_base = git_stdout(root, {"merge-base", "HEAD", *def})) {
      target = *merge_base;
      changes.base = *def;
    }
  }
  if (target != "HEAD") {
    if (auto count = git_stdout(root, {"rev-list", "--count", target + "..HEAD"})) {
      changes.commits = read_count(*count).value_or(0);
    }
  }

  changes.files = tracked_changes(root, target);

  const std::string listed = git_run(root, {"ls-files", "--others", "--exclude-standard", "-z"}).value_or("");
  std::size_t taken = 0;
  for (std::size_t pos = 0; pos < listed.size() && taken < kUntrackedCount;) {
    std::size_t nul = listed.find('\0', pos);
    if (nul == std::string::npos) nul = listed.size();
    const std::string path = listed.substr(pos, nul - pos);
    pos = nul + 1;
    if (path.empty()) continue;
    ++taken;
    struct stat st {};
    if (::stat((root / path).c_str(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > kUntrackedSizeLimit) {
      changes.files.push_back({.path = path, .status = "added", .truncated = true});
      continue;
    }
    const std::string diff = git_run(root, diff_args({"--no-index", "--", "/dev/null", path})).value_or("");
    for (auto& file : parse_unified_diff(diff)) {
      file.path = path;
      file.status = "added";
      changes.files.push_back(std::move(file));
    }
  }

  changes.truncated = apply_hunk_budget(changes.files);
  return changes;
}

ordered_json changes_to_json(const Changes& changes) {
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); };
  ordered_json files = ordered_json::array();
  for (const auto& f : changes.files) {
    ordered_json file = ordered_json::object();
    file["path"] = f.path;
    file["from"] = text_or_null(f.from);
    file["status"] = f.status;
    file["additions"] = f.additions;
    file["deletions"] = f.deletions;
    file["binary"] = f.binary;
    file["hunks"] = f.hunks;
    file["truncated"] = f.truncated;
    files.push_back(std::move(file));
  }
  ordered_json out = ordered_json::object();
  out["root"] = changes.root;
  out["branch"] = text_or_null(changes.branch);
  out["base"] = changes.base;
  out["defaultBranch"] = text_or_null(changes.default_branch);
  out["commits"] = changes.commits;
  out["files"] = std::move(files);
  out["truncated"] = changes.truncated;
  return out;
}

std::expected<ordered_json, std::string> agent_changes(const std::string& cwd) {
  auto changes = collect_changes(cwd);
  if (!changes) return std::unexpected(changes.error());
  return changes_to_json(*changes);
}

}  // namespace korvane
