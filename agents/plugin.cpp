#include "agents/plugin.h"

#include <fmt/format.h>
#include <unistd.h>

#include "agents/claude_runs.h"
#include "agents/host.h"
#include "base/json.h"
#include "base/text.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

ProcessSpec plugin_run(std::vector<std::string> args) {
  ProcessSpec command = claude_command();
  command.args = std::move(args);
  return command;
}

// What a failed run says: its error output, else its output.
std::string failure_text(const ProcessResult& run) {
  std::string text = decode_trimmed(run.err);
  if (text.empty()) text = decode_trimmed(run.out);
  return text;
}

bool is_marketplace(const fs::path& folder) {
  return ::access((folder / ".claude-plugin" / "marketplace.json").c_str(), R_OK) == 0;
}

}  // namespace

std::optional<fs::path> shipped_marketplace() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && is_marketplace(exe.parent_path().parent_path() / "plugin"))
    return exe.parent_path().parent_path() / "plugin";
#ifdef KORVANE_BUILD_SOURCE_DIR
  if (is_marketplace(fs::path(KORVANE_BUILD_SOURCE_DIR) / "plugin"))
    return fs::path(KORVANE_BUILD_SOURCE_DIR) / "plugin";
#endif
  return std::nullopt;
}

CommandResult install_plugin() {
  const auto host = agent_host();
  if (host->preview()) return std::unexpected(std::string("A preview instance installs nothing."));
  if (!host->find_claude()) return std::unexpected(std::string("Claude Code was not found on this computer."));
  // The marketplace that ships with Korvane, from its folder: no network needed.
  // Adding it again, or over a marketplace of the same name, succeeds.
  std::string add_failure;
  if (const auto folder = shipped_marketplace()) {
    const auto added = run_process(plugin_run({"plugin", "marketplace", "add", folder->string()}));
    if (!added) {
      add_failure = added.error();
    } else if (!added->success()) {
      add_failure = failure_text(*added);
    }
  } else {
    add_failure = "Korvane's plugin folder is missing from this installation.";
  }
  const auto run = run_process(plugin_run({"plugin", "install", "korvane@korvane"}));
  if (!run) return std::unexpected(run.error());
  if (run->success()) return nullptr;
  // The install's own words, behind those of the step that failed first: a
  // marketplace that could not be added is the cause of a plugin not found in it.
  const std::string err = failure_text(*run);
  if (add_failure.empty()) return std::unexpected(err);
  return std::unexpected(fmt::format(
      "Adding Korvane's plugin marketplace failed: {}\nInstalling the plugin then failed: {}", add_failure, err));
}

bool plugin_marketplace_refreshable() {
  const auto doc = read_json_file(host_claude_dir() / "plugins" / "known_marketplaces.json");
  if (!doc || !doc->is_object()) return false;
  const auto entry = doc->find("korvane");
  if (entry == doc->end()) return false;
  // "/source/source": how the marketplace is sourced; "directory" is a local folder.
  if (!entry->is_object()) return false;
  const auto outer = entry->find("source");
  if (outer == entry->end() || !outer->is_object()) return false;
  const auto inner = outer->find("source");
  return inner != outer->end() && inner->is_string() && *inner != "directory";
}

void sync_plugin_run_pass(const Clock& clock) {
  clock.sleep_for(std::chrono::seconds(60));
  if (plugin_marketplace_refreshable() && agent_host()->find_claude()) {
    (void)run_process(plugin_run({"plugin", "marketplace", "update", "korvane"}));
    (void)run_process(plugin_run({"plugin", "update", "korvane@korvane"}));
  }
  clock.sleep_for(std::chrono::seconds(21600));
}

void sync_plugin(const Clock& clock, const std::function<bool()>& running) {
  while (running()) sync_plugin_run_pass(clock);
}

}  // namespace korvane
