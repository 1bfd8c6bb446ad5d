#include "workspaces/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "app/folders.h"
#include "app/locate_claude.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/os_error.h"
#include "base/path_pieces.h"
#include "base/process.h"
#include "base/spawn_args.h"
#include "base/text.h"
#include "workspaces/scripts.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

enum class TableState { kMissing, kRead, kUnreadable };

// ports.json as a table; any value that is not a port makes the whole table unreadable.
TableState read_ports(const fs::path& path, std::map<std::string, std::uint16_t>& table) {
  const auto text = read_regular_file_if_any(path);
  if (!text) return TableState::kUnreadable;
  if (!*text) return TableState::kMissing;
  if (!is_valid_utf8(**text)) return TableState::kUnreadable;
  auto value = parse_strict(**text);
  if (!value || !value->is_object()) return TableState::kUnreadable;
  for (const auto& [key, port] : value->items()) {
    if (!port.is_number_integer()) return TableState::kUnreadable;
    const bool in_range = port.is_number_unsigned()
                              ? port.get<std::uint64_t>() <= 65535
                              : port.get<std::int64_t>() >= 0 && port.get<std::int64_t>() <= 65535;
    if (!in_range) return TableState::kUnreadable;
    table[key] = static_cast<std::uint16_t>(port.get<std::int64_t>());
  }
  return TableState::kRead;
}

// Owns one descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Starts `shell -lc command` in `cwd` with both output streams on `log_fd` and waits
// for it; the wait status, or the system's error text when it could not start.
std::expected<int, std::string> spawn_into_log(const std::string& shell, const std::string& command,
                                               const fs::path& cwd, const Environment& child_env, int log_fd) {
  const std::string path_value = child_env.get("PATH").value_or("/bin:/usr/bin");
  const auto resolved = resolve_program(shell, path_value);
  if (!resolved) return std::unexpected(os_error_text(ENOENT));
  const int err_fd = ::fcntl(log_fd, F_DUPFD_CLOEXEC, 3);
  if (err_fd < 0) return std::unexpected(os_error_text(errno));
  Fd err_copy(err_fd);

  const SpawnArgs args(shell, {"-lc", command}, child_env);
  SpawnResources res;
  posix_spawn_file_actions_addopen(&res.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&res.actions, log_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&res.actions, err_fd, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&res.actions, 3);
  posix_spawn_file_actions_addchdir_np(&res.actions, cwd.c_str());
  res.own_session_clean_signals();

  pid_t pid = -1;
  const int spawn_err = posix_spawn(&pid, resolved->c_str(), &res.actions, &res.attr, args.argv(), args.envp());
  if (spawn_err != 0) return std::unexpected(os_error_text(spawn_err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  return status;
}

}  // namespace

std::string last_component(std::string_view text) {
  const auto pieces = path_pieces(text);
  if (pieces.empty() || pieces.back() == "..") return std::string();
  return std::string(pieces.back());
}

std::string slugify(std::string_view text) {
  const std::string trimmed = trim(lossy_utf8(text));
  std::string out;
  std::size_t chars = 0;
  auto push = [&](char c) {
    out += c;
    ++chars;
  };
  auto push_other = [&] {
    if (!out.empty() && out.back() != '-') push('-');
  };
  std::size_t pos = 0;
  while (pos < trimmed.size() && chars < 48) {
    char32_t c = next_char(trimmed, pos);
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c == 0x212A) c = 'k';  // KELVIN SIGN lowercases to an ASCII letter
    if (is_ascii_alnum(c)) {
      push(static_cast<char>(c));
    } else if (c == 0x0130) {  // 'İ' lowercases to 'i' and a combining dot
      push('i');
      if (chars < 48) push_other();
    } else {
      push_other();
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::uint16_t workspace_port(const fs::path& workspace, const EnvView& env) {
  const std::string key = lossy_utf8(workspace.string());
  auto data = data_dir(env);
  if (!data) return kFirstPort;
  const fs::path path = *data / kPortsFile;

  // Two allocations at once must not hand out the same port or drop an entry.
  std::lock_guard lock(path_mutex(path));
  std::map<std::string, std::uint16_t> table;
  const TableState state = read_ports(path, table);
  if (state == TableState::kUnreadable) table.clear();
  if (auto it = table.find(key); it != table.end()) return it->second;

  std::set<std::uint16_t> held;
  for (const auto& [k, port] : table) held.insert(port);
  std::uint16_t port = kFirstPort;
  for (int i = 0; i < kPortCount; ++i) {
    const auto candidate = static_cast<std::uint16_t>(kFirstPort + kPortStep * i);
    if (!held.contains(candidate)) {
      port = candidate;
      break;
    }
  }
  if (state == TableState::kUnreadable) return port;  // never replace what could not be read

  table[key] = port;
  (void)make_private_folder(*data);
  json out = json::object();
  for (const auto& [k, p] : table) out[k] = p;
  (void)write_file_atomic(path, dump_pretty(out));  // a failed write is noticed at the next ask
  return port;
}

std::vector<std::pair<std::string, std::string>> script_env(const fs::path& workspace, const EnvView& env) {
  const std::string path_text = lossy_utf8(workspace.string());
  std::string root = path_text;
  if (auto roots = repo_roots(workspace)) root = lossy_utf8(roots->main.string());

  std::string branch = "main";
  if (auto head = run_git(root, {"rev-parse", "--abbrev-ref", "origin/HEAD"})) {
    std::string_view b = *head;
    while (b.starts_with("origin/")) b.remove_prefix(7);
    branch = std::string(b);
  }
  const std::string port = std::to_string(workspace_port(workspace, env));

  const std::pair<const char*, std::string> base[] = {
      {"WORKSPACE_NAME", last_component(path_text)},
      {"WORKSPACE_PATH", path_text},
      {"ROOT_PATH", root},
      {"DEFAULT_BRANCH", branch},
      {"PORT", port},
      {"IS_LOCAL", "1"},
  };
  std::vector<std::pair<std::string, std::string>> vars;
  for (const auto& [name, value] : base) {
    vars.emplace_back(std::string("CONDUCTOR_") + name, value);
    vars.emplace_back(std::string("KORVANE_") + name, value);
  }
  return vars;
}

void emit_script_event(platform::Emitter* events, std::string_view kind, std::string_view workspace,
                       std::string_view state, const fs::path& log) {
  if (events == nullptr) return;
  ordered_json payload = ordered_json::object();
  payload["kind"] = kind;
  payload["workspace"] = lossy_utf8(workspace);
  payload["state"] = state;
  payload["log"] = lossy_utf8(log.string());
  events->emit_raw(kScriptEvent, dump_compact(payload), platform::EventTarget::all());
}

fs::path script_log_path(const fs::path& data, std::string_view kind, const fs::path& workspace) {
  return data / "scripts" / (slugify(workspace.string()) + "-" + std::string(kind) + ".log");
}

std::expected<void, std::string> run_script(platform::Emitter* events, std::string_view kind,
                                            const std::string& command, const fs::path& workspace, const EnvView& env) {
  auto data = data_dir(env);
  if (!data) return std::unexpected(std::string("no app data dir"));
  const fs::path log = script_log_path(*data, kind, workspace);
  make_private_folder(log.parent_path());
  Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (log_fd.fd < 0) return std::unexpected(os_error_text(errno));

  const std::string workspace_text = lossy_utf8(workspace.string());
  emit_script_event(events, kind, workspace_text, "running", log);

  std::string shell = "/bin/sh";
  if (auto value = env.get("SHELL"); value && !value->empty() && is_valid_utf8(*value)) shell = *value;
  Environment child_env = Environment::current();
  child_env.set("PATH", login_shell_path());
  for (const auto& [name, value] : script_env(workspace, env)) child_env.set(name, value);

  auto status = spawn_into_log(shell, command, workspace, child_env, log_fd.fd);
  if (!status) {
    // "running" was already sent: close the run for the page.
    emit_script_event(events, kind, workspace_text, "failed", log);
    return std::unexpected(status.error());
  }
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
    emit_script_event(events, kind, workspace_text, "done", log);
    return {};
  }
  emit_script_event(events, kind, workspace_text, "failed", log);
  return std::unexpected("The " + std::string(kind) + " script failed (log: " + lossy_utf8(log.string()) + ")");
}

namespace {

std::optional<std::string> setup_command(const fs::path& main, const EnvView& env) {
  auto setup = load_scripts(main, env).setup;
  if (!setup || trim(*setup).empty()) return std::nullopt;
  return setup;
}

}  // namespace

std::expected<void, std::string> run_setup_script(platform::Emitter* events, const std::string& cwd,
                                                  const EnvView& env) {
  auto roots = repo_roots(cwd);
  if (!roots) return std::unexpected(std::string("Not a git repository."));
  auto command = setup_command(roots->main, env);
  if (!command) return std::unexpected(std::string("This repo has no setup script."));
  return run_script(events, "setup", *command, roots->top, env);
}

void setup_new_worktree(platform::Emitter* events, const fs::path& folder, const EnvView& env) {
  auto roots = repo_roots(folder);
  if (!roots) return;
  if (auto command = setup_command(roots->main, env)) (void)run_script(events, "setup", *command, folder, env);
}

}  // namespace korvane
