#include "workspaces/folder_queries.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/path_pieces.h"
#include "base/text.h"
#include "workspaces/checkout_texts.h"
#include "workspaces/runner.h"
#include "workspaces/scripts.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// The path without its last component, as text: "/a/b/" gives "/a", "/a" gives "/",
// "a" gives ""; none for "/" and "".
std::optional<std::string> parent_text(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts = path_pieces(path, true);
  if (parts.empty()) return std::nullopt;
  parts.pop_back();
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> git_top_level(const std::string& cwd) {
  return run_git_output(cwd, {"rev-parse", "--show-toplevel"});
}

}  // namespace

json folder_trusted(const std::string& cwd, const EnvView& env) {
  const auto home = env.home();
  if (!home) return nullptr;
  fs::path config;
  if (auto dir = env.get("CLAUDE_CONFIG_DIR")) {
    config = fs::path(*dir) / ".claude.json";
  } else {
    config = fs::path(*home) / ".claude.json";
  }
  auto root = read_json_file(config);
  if (!root) return nullptr;
  const auto top = git_top_level(cwd);
  if (!root->is_object() || !root->contains("projects")) return nullptr;
  const json& projects = (*root)["projects"];

  std::optional<std::string> current = cwd;
  while (current) {
    if (projects.is_object()) {
      auto entry = projects.find(*current);
      if (entry != projects.end() && entry->is_object()) {
        auto accepted = entry->find("hasTrustDialogAccepted");
        if (accepted != entry->end() && *accepted == true) return true;
      }
    }
    if (top && same_path(*current, *top)) return false;
    current = parent_text(*current);
  }
  return false;
}

json git_root(const std::string& cwd) {
  if (auto top = git_top_level(cwd)) return *top;
  return nullptr;
}

std::expected<ordered_json, std::string> workspace_info(const std::string& cwd, const EnvView& env) {
  if (auto gone = folder_gone(cwd)) return std::unexpected(*gone);
  auto roots = repo_roots(cwd);
  if (!roots) return std::unexpected(std::string(kNotInRepository));
  const std::string top = lossy_utf8(roots->top.string());
  const std::string main = lossy_utf8(roots->main.string());
  ordered_json info = ordered_json::object();
  info["scripts"] = scripts_to_json(load_scripts(roots->main, env));
  info["port"] = workspace_port(roots->top, env);
  ordered_json vars = ordered_json::array();
  for (const auto& [name, value] : script_env(roots->top, env)) vars.push_back(ordered_json::array({name, value}));
  info["env"] = std::move(vars);
  info["path"] = top;
  info["root"] = main;
  info["worktree"] = !same_path(top, main);
  return info;
}
}  // namespace korvane
