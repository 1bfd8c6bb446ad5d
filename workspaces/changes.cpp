#include "workspaces/changes.h"

#include <sys/stat.h>

#include <charconv>

#include "base/text.h"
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

// A name as git writes it in diff headers: as it stands, or between double quotes
// with C escapes when it holds unusual bytes. `used` gets the length read.
std::string git_path(std::string_view text, std::size_t* used = nullptr) {
  if (!text.starts_with('"')) {
    if (used) *used = text.size();
    // git ends "---" and "+++" names holding a blank with a tab; a name's own tab
    // would have been quoted.
    if (text.ends_with('\t')) text.remove_suffix(1);
    return std::string(text);
  }
  std::string out;
  std::size_t i = 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    if (e >= '0' && e <= '7' && i + 2 < text.size()) {
      out += static_cast<char>((e - '0') * 64 + (text[i + 1] - '0') * 8 + (text[i + 2] - '0'));
      i += 2;
      continue;
    }
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      default:
        out += e;
    }
  }
  if (used) *used = std::min(i + 1, text.size());
  return out;
}

// The old and new names of a "diff --git" line (without that prefix), each
// possibly quoted: (a/old, b/-less new).
std::optional<std::pair<std::string, std::string>> git_names(std::string_view line) {
  if (line.starts_with('"')) {
    std::size_t used = 0;
    std::string old = git_path(line, &used);
    std::string_view rest = line.substr(used);
    if (!rest.starts_with(' ')) return std::nullopt;
    std::string next = git_path(rest.substr(1));
    if (!next.starts_with("b/")) return std::nullopt;
    return std::pair{std::move(old), next.substr(2)};
  }
  if (const std::size_t b = line.find(" b/"); b != std::string_view::npos) {
    return std::pair{std::string(line.substr(0, b)), std::string(line.substr(b + 3))};
  }
  if (const std::size_t q = line.find(" \"b/"); q != std::string_view::npos) {
    return std::pair{std::string(line.substr(0, q)), git_path(line.substr(q + 1)).substr(2)};
  }
  return std::nullopt;
}

FileChange parse_section(std::string_view section) {
  FileChange file;
  std::string_view header = section;
  std::string_view body;
  if (const std::size_t at = section.find("\n@@"); at != std::string_view::npos) {
    header = section.substr(0, at + 1);
    body = section.substr(at + 1);
  }

  std::optional<std::string> from;
  const std::size_t first_end = header.find('\n');
  const std::string_view first = without_cr(header.substr(0, first_end));
  if (auto names = git_names(first)) {
    file.path = std::move(names->second);
    std::string_view old = names->first;
    while (old.starts_with("a/")) old.remove_prefix(2);
    from = std::string(old);
  }
  for_each_line(header, [&](std::string_view raw) {
    const std::string_view line = without_cr(raw);
    auto rest = [&](std::string_view prefix) { return git_path(line.substr(prefix.size())); };
    if (line.starts_with("new file mode")) {
      file.status = "added";
    } else if (line.starts_with("deleted file mode")) {
      file.status = "deleted";
    } else if (line.starts_with("rename to ")) {
      file.path = rest("rename to ");
      file.status = "renamed";
    } else if (line.starts_with("rename from ")) {
      from = rest("rename from ");
    } else if (line.starts_with("+++ b/") || line.starts_with("+++ \"b/")) {
      file.path = rest("+++ ").substr(2);
    } else if ((line.starts_with("--- a/") || line.starts_with("--- \"a/")) && file.status == "deleted") {
      file.path = rest("--- ").substr(2);
    } else if (line.starts_with("Binary files")) {
      file.binary = true;
    }
  });
  if (file.status == "renamed") file.from = from;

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

// Diff headers carry names with unusual bytes as written, not C-quoted.
std::vector<std::string> diff_args(std::vector<std::string> rest) {
  std::vector<std::string> args = {"-c", "core.quotePath=false", "diff", "--no-color", "--no-ext-diff"};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

}  // namespace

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

std::expected<Changes, std::string> collect_changes(const fs::path& folder) {
  auto top = git_stdout(folder, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(std::string("This folder is not in a git repository."));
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

  changes.files = parse_unified_diff(git_run(root, diff_args({"-M", target})).value_or(""));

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
