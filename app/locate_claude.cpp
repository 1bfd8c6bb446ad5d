#include "app/locate_claude.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/process.h"
#include "base/text.h"
#include "base/threads.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// Folders under the home folder where code editors keep their extensions.
constexpr const char* kEditorFolders[] = {".vscode", ".vscode-insiders", ".cursor", ".windsurf"};
constexpr std::string_view kExtensionPrefix = "anthropic.claude-code-";

bool regular_file_status(const fs::path& path, timespec* modified = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (modified) *modified = st.st_mtim;
  return true;
}

// The text after the last line break, a final "\n" or "\r\n" dropped first.
std::string_view last_line(std::string_view out) {
  if (out.ends_with('\n')) {
    out.remove_suffix(1);
    if (out.ends_with('\r')) out.remove_suffix(1);
  }
  if (auto nl = out.rfind('\n'); nl != std::string_view::npos) out.remove_prefix(nl + 1);
  return out;
}

}  // namespace

std::string fallback_path(const std::optional<std::string>& home) {
  const std::string h = home.value_or("");
  return h + "/.local/bin:" + h + "/.claude/local:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin";
}

std::string login_shell_program(const EnvView& env) {
  if (auto shell = env.get("SHELL"); shell && !shell->empty() && is_valid_utf8(*shell)) return *shell;
  if (auto shell = env.passwd().shell) return *shell;
  return "/bin/zsh";
}

std::string compute_login_shell_path(const std::string& shell, const std::optional<std::string>& home,
                                     const Environment& child_env, std::chrono::milliseconds time_limit) {
  const std::string fallback = fallback_path(home);
  ProcessSpec proc;
  proc.program = shell;
  proc.args = {"-ilc", "printf %s \"$PATH\""};
  proc.env = child_env;
  proc.time_limit = time_limit;
  auto result = run_process(proc);
  // A shell stuck in its start-up files must not hold every caller: past the limit
  // it counts as failed.
  if (!result || result->timed_out || !is_valid_utf8(result->out)) return fallback;
  const std::string path = trim(last_line(result->out));
  if (path.empty()) return fallback;
  return path + ":" + fallback;
}

const std::string& login_shell_path() {
  static const std::string value = [] {
    const EnvView& env = EnvView::process();
    return compute_login_shell_path(login_shell_program(env), env.home(), Environment::current());
  }();
  return value;
}

void warm_login_shell_path() {
  start_detached_or_log("the login shell's PATH query", [] {
    (void)login_shell_path();
    (void)login_shell_environment();
  });
}

namespace {
// Printed before the variables, so a greeting of the start-up files is skipped.
constexpr std::string_view kEnvMarker = "KORVANE-LOGIN-ENV:";
}  // namespace

EnvPairsList parse_shell_environment(std::string_view output) {
  EnvPairsList vars;
  const auto at = output.find(kEnvMarker);
  if (at == std::string_view::npos) return vars;
  output.remove_prefix(at + kEnvMarker.size());
  // Each entry ends in a NUL: text after the last one (a logout message) is not one.
  while (true) {
    const auto end = output.find('\0');
    if (end == std::string_view::npos) break;
    const std::string_view entry = output.substr(0, end);
    output.remove_prefix(end + 1);
    const auto eq = entry.find('=');
    if (eq == 0 || eq == std::string_view::npos) continue;
    vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return vars;
}

EnvPairsList compute_login_shell_environment(const std::string& shell, const Environment& child_env,
                                             std::chrono::milliseconds time_limit) {
  ProcessSpec proc;
  proc.program = shell;
  proc.args = {"-ilc", "printf %s '" + std::string(kEnvMarker) + "'; env -0"};
  proc.env = child_env;
  proc.time_limit = time_limit;
  const auto result = run_process(proc);
  if (!result || result->timed_out || !result->success()) return {};
  return parse_shell_environment(result->out);
}

const EnvPairsList& login_shell_environment() {
  static const EnvPairsList value = [] {
    const EnvView& env = EnvView::process();
    return compute_login_shell_environment(login_shell_program(env), Environment::current());
  }();
  return value;
}

Environment with_login_shell_variables(Environment app, const EnvPairsList& shell) {
  constexpr std::string_view kLeftOut[] = {"PWD", "OLDPWD", "SHLVL", "_", "PATH", "CLAUDE_CONFIG_DIR"};
  for (const auto& [name, value] : shell) {
    if (std::find(std::begin(kLeftOut), std::end(kLeftOut), name) != std::end(kLeftOut)) continue;
    app.set(name, value);
  }
  return app;
}

std::optional<fs::path> find_claude_in(const std::string& path_value, const std::optional<std::string>& home) {
  std::size_t start = 0;
  while (start <= path_value.size()) {
    auto end = path_value.find(':', start);
    if (end == std::string::npos) end = path_value.size();
    const std::string piece = path_value.substr(start, end - start);
    start = end + 1;
    // An empty piece would mean the current folder: a `claude` lying there must not
    // be picked up by accident.
    if (piece.empty()) continue;
    fs::path candidate = fs::path(piece) / "claude";
    if (regular_file_status(candidate)) return candidate;
  }
  if (!home) return std::nullopt;

  struct Copy {
    timespec modified;
    fs::path path;
  };
  std::vector<Copy> copies;
  for (const char* editor : kEditorFolders) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(*home) / editor / "extensions", ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = lossy_utf8(it->path().filename().native());
      if (char_count(name) < kExtensionPrefix.size() || !name.starts_with(kExtensionPrefix)) continue;
      fs::path candidate = it->path() / "resources" / "native-binary" / "claude";
      timespec modified{};
      if (regular_file_status(candidate, &modified)) copies.push_back({modified, std::move(candidate)});
    }
  }
  if (copies.empty()) return std::nullopt;
  const auto newest = std::max_element(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
    return a.path.compare(b.path) < 0;
  });
  return newest->path;
}

std::optional<fs::path> find_claude() { return find_claude_in(login_shell_path(), EnvView::process().home()); }

std::vector<std::string> claude_env_to_remove(const Environment& env) {
  std::vector<std::string> names;
  for (const auto& [name, value] : env.vars()) {
    if (name.starts_with("CLAUDE") && name != "CLAUDE_CONFIG_DIR") names.push_back(name);
  }
  return names;
}

std::vector<std::string> claude_env_to_remove() { return claude_env_to_remove(Environment::current()); }

}  // namespace korvane
