#include "supervision/processes.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/text.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    if (is_white_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(start, pos - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::string join(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

std::string base_name(std::string_view word) {
  const auto slash = word.rfind('/');
  return std::string(slash == std::string_view::npos ? word : word.substr(slash + 1));
}

struct HostRow {
  enum class Match { substring, program };
  Match match;
  std::vector<std::string_view> needles;
  std::string_view app;
  bool editor;
};

// The first matching row decides. The Linux rows match the ancestor's program
// name exactly: words like "code" or "kitty" occur inside unrelated command lines.
const HostRow kHostRows[] = {
    {HostRow::Match::substring, {"Visual Studio Code", "Code Helper"}, "VS Code", true},
    {HostRow::Match::substring, {"Cursor"}, "Cursor", true},
    {HostRow::Match::substring, {"Windsurf"}, "Windsurf", true},
    {HostRow::Match::substring, {"Zed"}, "Zed", true},
    {HostRow::Match::substring, {"JetBrains"}, "JetBrains", true},
    {HostRow::Match::substring, {"iTerm"}, "iTerm", false},
    {HostRow::Match::substring, {"Ghostty"}, "Ghostty", false},
    {HostRow::Match::substring, {"Warp"}, "Warp", false},
    {HostRow::Match::substring, {"Terminal.app"}, "Terminal", false},
    {HostRow::Match::program, {"code", "code-insiders", "codium"}, "VS Code", true},
    {HostRow::Match::program, {"cursor"}, "Cursor", true},
    {HostRow::Match::program, {"gnome-terminal-server"}, "GNOME Terminal", false},
    {HostRow::Match::program, {"konsole"}, "Konsole", false},
    {HostRow::Match::program, {"kitty"}, "kitty", false},
    {HostRow::Match::program, {"alacritty"}, "Alacritty", false},
    {HostRow::Match::program, {"wezterm", "wezterm-gui", "wezterm-mux-server"}, "WezTerm", false},
    {HostRow::Match::program, {"ghostty"}, "Ghostty", false},
    {HostRow::Match::program, {"tmux", "tmux:"}, "tmux", false},
};

const HostRow* host_row(std::string_view command) {
  const auto words = words_of(command);
  const std::string program = words.empty() ? std::string() : base_name(words[0]);
  for (const HostRow& row : kHostRows) {
    for (std::string_view needle : row.needles) {
      const bool hit =
          row.match == HostRow::Match::substring ? command.find(needle) != std::string_view::npos : program == needle;
      if (hit) return &row;
    }
  }
  return nullptr;
}

std::optional<std::string> read_small(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

const ClaudeProcess* ProcessTable::find(std::uint32_t pid) const {
  auto it = by_pid.find(pid);
  return it == by_pid.end() ? nullptr : &rows[it->second];
}

ProcessTable ProcessTable::from(std::vector<ClaudeProcess> rows) {
  ProcessTable table;
  table.rows = std::move(rows);
  for (std::size_t i = 0; i < table.rows.size(); ++i) table.by_pid[table.rows[i].pid] = i;
  return table;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::vector<ClaudeProcess> parse_ps(std::string_view text) {
  std::vector<ClaudeProcess> rows;
  for (std::string_view line : split_lines(text)) {
    const auto words = words_of(line);
    if (words.size() < 2) continue;
    const auto pid = parse_decimal_u32(words[0]);
    const auto ppid = parse_decimal_u32(words[1]);
    if (!pid || !ppid) continue;
    rows.push_back({*pid, *ppid, join(words, 2)});
  }
  return rows;
}

bool is_interactive_claude(std::string_view command) {
  const auto words = words_of(command);
  if (words.empty() || base_name(words[0]) != "claude") return false;
  for (std::string_view bad : {"--chrome-native-host", " mcp serve", " --bg-pty-host", " --bg-spare"}) {
    if (command.find(bad) != std::string_view::npos) return false;
  }
  static constexpr std::string_view kHelpers[] = {"mcp",     "daemon",   "attach",      "agents",
                                                  "plugin",  "config",   "update",      "doctor",
                                                  "install", "bg-spare", "bg-pty-host", "setup-token"};
  if (words.size() > 1 && std::find(std::begin(kHelpers), std::end(kHelpers), words[1]) != std::end(kHelpers)) {
    return false;
  }
  return true;
}

std::map<std::uint32_t, std::string> parse_lsof(std::string_view text) {
  std::map<std::uint32_t, std::string> folders;
  std::optional<std::uint32_t> current;
  for (std::string_view line : split_lines(text)) {
    if (line.empty()) continue;
    if (line.front() == 'p') {
      current = parse_decimal_u32(line.substr(1));
    } else if (line.front() == 'n' && current) {
      folders[*current] = std::string(line.substr(1));
    }
  }
  return folders;
}

std::string host_application(const ClaudeProcess& process, const ProcessTable& table) {
  if (!table.find(process.pid)) return "Terminal";
  std::uint32_t pid = process.ppid;
  for (int examined = 0; examined < 12; ++examined) {
    const ClaudeProcess* ancestor = table.find(pid);
    if (!ancestor) break;
    if (const HostRow* row = host_row(ancestor->command)) {
      if (!row->editor) return std::string(row->app);
      const bool extension = process.command.find("/extensions/") != std::string::npos ||
                             process.command.find("native-binary") != std::string::npos;
      return extension ? std::string(row->app) : std::string(row->app) + " terminal";
    }
    if (ancestor->ppid < 2) break;
    pid = ancestor->ppid;
  }
  return "Terminal";
}

ProcessTable read_proc_table(const std::string& proc_root) {
  std::vector<ClaudeProcess> rows;
  std::error_code ec;
  for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = parse_decimal_u32(it->path().filename().string());
    if (!pid || it->path().filename().string().front() == '+') continue;
    const auto stat = read_small(it->path() / "stat");
    if (!stat) continue;  // the process ended meanwhile
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) continue;
    const auto fields = words_of(std::string_view(*stat).substr(close + 1));
    if (fields.size() < 2) continue;
    const auto ppid = parse_decimal_u32(fields[1]);
    if (!ppid) continue;
    std::string cmdline = read_small(it->path() / "cmdline").value_or("");
    while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    rows.push_back({*pid, *ppid, join(words_of(lossy_utf8(cmdline)), 0)});
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return ProcessTable::from(std::move(rows));
}

std::map<std::uint32_t, std::string> proc_working_folders(const std::vector<std::uint32_t>& pids,
                                                          const std::string& proc_root) {
  std::map<std::uint32_t, std::string> folders;
  for (std::uint32_t pid : pids) {
    std::error_code ec;
    const auto target = fs::read_symlink(fs::path(proc_root) / std::to_string(pid) / "cwd", ec);
    if (!ec) folders[pid] = target.string();
  }
  return folders;
}

bool process_exists(std::uint64_t pid) {
  if (pid <= 1 || pid > static_cast<std::uint64_t>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace korvane
