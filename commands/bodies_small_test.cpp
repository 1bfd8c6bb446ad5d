// Every small command has its body: none answers "… is not available yet".
#include <algorithm>

#include <gtest/gtest.h>

#include "commands/bodies.h"
#include "commands/not_yet_available.h"

namespace korvane {

void bind_small_commands(BodyRegistry& registry);

namespace {

TEST(SmallCommandBodies, AreBoundAndNoLongerListedAsComing) {
  const std::string_view names[] = {
      "agent_restart", "agent_restart_cancel", "agent_restarts", "artifact_action", "artifact_text",
      "browser_open", "claude_available", "copy_text", "costs_cached", "debug_menu_event", "fill_session",
      "floats", "folder_trusted", "git_root", "handoff_cancel", "handoff_list", "job_tails", "list_agents",
      "load_snapshot", "open_in_terminal", "open_issue", "open_vscode_plugin_install", "order_load",
      "order_save", "plugin_changed_at", "plugin_reload", "popup_menu", "queue_move", "queue_save",
      "rename_session", "retention_get", "retention_set", "reveal_path", "transcript_close", "ui_state_load",
      "ui_state_save", "workspace_info", "workspace_scripts_save",
  };
  BodyRegistry registry;
  bind_small_commands(registry);
  EXPECT_EQ(registry.names().size(), std::size(names));
  const auto coming = not_yet_available();
  for (auto name : names) {
    EXPECT_NE(registry.find(name), nullptr) << name;
    EXPECT_EQ(std::find(coming.begin(), coming.end(), name), coming.end()) << name << " is still listed as coming";
  }
}

}  // namespace
}  // namespace korvane
