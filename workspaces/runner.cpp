#include "workspaces/runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/path_pieces.h"
#include "base/text.h"
#include "workspaces/scripts.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The last normal component of a path's text: "" for "/", for a path ending in
// "..", and for the empty path.
std::string last_component(std::string_view text) {
  const auto pieces = path_pieces(text);
  if (pieces.empty() || pieces.back() == "..") return std::string();
  return std::string(pieces.back());
}

enum class TableState { kMissing, kRead, kUnreadable };

// ports.json as a table; any value that is not a port makes the whole table unreadable.
TableState read_ports(const fs::path& path, std::map<std::string, std::uint16_t>& table) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? TableState::kMissing : TableState::kUnreadable;
  std::string text;
  const int err = read_to_end(fd, text);
  ::close(fd);
  if (err != 0 || !is_valid_utf8(text)) return TableState::kUnreadable;
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return TableState::kUnreadable;
  for (const auto& [key, port] : value.items()) {
    if (!port.is_number_integer()) return TableState::kUnreadable;
    const bool in_range = port.is_number_unsigned()
                              ? port.get<std::uint64_t>() <= 65535
                              : port.get<std::int64_t>() >= 0 && port.get<std::int64_t>() <= 65535;
    if (!in_range) return TableState::kUnreadable;
    table[key] = static_cast<std::uint16_t>(port.get<std::int64_t>());
  }
  return TableState::kRead;
}

}  // namespace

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
  std::error_code ec;
  fs::create_directories(*data, ec);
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

}  // namespace korvane
