// The commands whose bodies the dispatch tests of this folder exercise all have
// their bodies declared.
#include <gtest/gtest.h>

#include "commands/registry.h"

namespace korvane {
namespace {

TEST(SmallCommandBodies, AreDeclaredWithTheirBodies) {
  const std::string_view names[] = {
      "agent_restart",
      "agent_restart_cancel",
      "agent_restarts",
      "artifact_action",
      "artifact_text",
      "browser_open",
      "claude_available",
      "clipboard_read",
      "copy_text",
      "costs_cached",
      "debug_menu_event",
      "fill_session",
      "floats",
      "folder_trusted",
      "git_root",
      "handoff_cancel",
      "handoff_list",
      "job_tails",
      "list_agents",
      "load_snapshot",
      "open_in_terminal",
      "open_issue",
      "open_vscode_plugin_install",
      "order_load",
      "order_save",
      "plugin_changed_at",
      "plugin_reload",
      "popup_menu",
      "queue_move",
      "queue_save",
      "rename_session",
      "retention_get",
      "retention_set",
      "reveal_path",
      "transcript_close",
      "ui_state_load",
      "ui_state_save",
      "workspace_info",
      "workspace_scripts_save",
      // Supervision and windows.
      "discover_sessions",
      "handoff_start",
      "resume_agent",
      "float_close",
      "float_dock",
      "float_focus",
      "float_jump",
      "float_open",
      "float_recall",
      "float_to_grid",
      "float_track",
      "grid_new",
      "grid_state_load",
      "grid_state_save",
      "grid_track",
      "window_focus",
      "window_list",
      "tray_today",
      "set_attention",
      "palette_pick",
      "mission_log",
      "mission_dismiss",
  };
  for (auto name : names) {
    const CommandSpec* cmd = find_command(name);
    ASSERT_NE(cmd, nullptr) << name;
    EXPECT_TRUE(cmd->body || cmd->raw_body) << name << " has no body";
  }
}

}  // namespace
}  // namespace korvane
