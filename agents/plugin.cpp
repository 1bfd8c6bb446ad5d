#include "agents/plugin.h"

#include "agents/claude_runs.h"
#include "agents/host.h"
#include "base/json.h"
#include "base/text.h"

namespace korvane {
namespace {

ProcessSpec plugin_run(std::vector<std::string> args) {
  ProcessSpec command = claude_command();
  command.args = std::move(args);
  return command;
}

}  // namespace

CommandResult install_plugin() {
  const auto host = agent_host();
  if (host->preview()) return std::unexpected(std::string("A preview instance installs nothing."));
  if (!host->find_claude()) return std::unexpected(std::string("Claude Code was not found on this Mac."));
  // Already known marketplaces make this fail; that does not matter.
  (void)run_process(plugin_run({"plugin", "marketplace", "add", "Korvane/korvane"}));
  const auto run = run_process(plugin_run({"plugin", "install", "korvane@korvane"}));
  if (!run) return std::unexpected(run.error());
  if (run->success()) return nullptr;
  const std::string err = decode_trimmed(run->err);
  return std::unexpected(err.empty() ? decode_trimmed(run->out) : err);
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
