#include "commands/command_table.h"

#include <array>

#include "agents/pty.h"
#include "services/updater.h"
#include "supervision/handoff.h"
#include "transcripts/measure.h"
#include "transcripts/transcript.h"
#include "underway/underway.h"
#include "windows/tray.h"

namespace korvane {
namespace {

const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> commands = {
      {"agent_changes", Run::kAsync, {{"cwd", ArgType::kText}}, {}},
      {"agent_close", Run::kAsync, {{"sessionId", ArgType::kText}}, {}},
      {"agent_force_quit", Run::kAsync, {{"sessionId", ArgType::kText}}, {}},
      {"agent_remove", Run::kAsync, {{"sessionId", ArgType::kText}}, {}},
      {"agent_restart", Run::kSync, {{"sessionId", ArgType::kText}}, {}},
      {"agent_restart_cancel", Run::kSync, {{"sessionId", ArgType::kText}}, {}},
      {"agent_restarts", Run::kSync, {}, {}},
      {"agent_resume_elsewhere", Run::kAsync, {{"sessionId", ArgType::kText}, {"name", ArgType::kText}, {"from", ArgType::kText}, {"to", ArgType::kText}}, {}},
      {"agent_traffic", Run::kAsync, {{"after", ArgType::kOptU64}}, {}},
      {"artifact_action", Run::kSync, {{"sessionId", ArgType::kText}, {"id", ArgType::kText}, {"file", ArgType::kOptText}, {"action", ArgType::kText}}, {}},
      {"artifact_text", Run::kSync, {{"sessionId", ArgType::kText}, {"id", ArgType::kText}, {"file", ArgType::kText}}, {}},
      {"browser_open", Run::kSync, {{"url", ArgType::kText}}, {}},
      {"claude_available", Run::kSync, {}, {}},
      {"claude_installed_version", Run::kAsync, {}, {}},
      {"clipboard_read", Run::kAsync, {}, {}},
      {"codex_available", Run::kSync, {}, {}},
      {"codex_list", Run::kSync, {}, {state_param<Ptys>("ptys")}},
      {"codex_new", Run::kAsync, {{"cwd", ArgType::kText}, {"name", ArgType::kText}, {"prompt", ArgType::kOptText}, {"worktree", ArgType::kOptText}}, {}},
      {"codex_remove", Run::kSync, {{"id", ArgType::kText}}, {}},
      {"codex_stop", Run::kSync, {{"id", ArgType::kText}}, {}},
      {"copy_text", Run::kSync, {{"text", ArgType::kText}}, {}},
      {"costs_cached", Run::kSync, {}, {}},
      {"costs_refresh", Run::kAsync, {{"days", ArgType::kU32}}, {}},
      {"debug_menu_event", Run::kSync, {{"id", ArgType::kText}}, {}},
      {"dev_env", Run::kSync, {}, {}},
      {"discover_sessions", Run::kAsync, {}, {}},
      {"fetch_favicon", Run::kAsync, {{"url", ArgType::kText}}, {}},
      {"fill_session", Run::kSync, {{"sessionId", ArgType::kText}, {"text", ArgType::kText}}, {}},
      {"float_close", Run::kSync, {}, {}},
      {"float_dock", Run::kSync, {}, {}},
      {"float_focus", Run::kSync, {{"sessionId", ArgType::kText}, {"focus", ArgType::kJson}}, {}},
      {"float_jump", Run::kSync, {{"sessionId", ArgType::kText}}, {}},
      {"float_open", Run::kSync, {{"sessionId", ArgType::kText}, {"title", ArgType::kText}}, {}},
      {"float_recall", Run::kSync, {{"sessionId", ArgType::kText}}, {}},
      {"float_to_grid", Run::kSync, {{"layout", ArgType::kText}}, {}},
      {"float_track", Run::kSync, {{"sessionId", ArgType::kText}}, {}},
      {"floats", Run::kSync, {}, {}},
      {"folder_trusted", Run::kSync, {{"cwd", ArgType::kText}}, {}},
      {"frontend_log", Run::kSync, {{"level", ArgType::kText}, {"message", ArgType::kText}}, {}},
      {"git_root", Run::kSync, {{"cwd", ArgType::kText}}, {}},
      {"grid_new", Run::kSync, {{"sessions", ArgType::kTextList}}, {}},
      {"grid_state_load", Run::kSync, {{"id", ArgType::kText}}, {}},
      {"grid_state_save", Run::kSync, {{"id", ArgType::kText}, {"state", ArgType::kJson}}, {}},
      {"grid_track", Run::kSync, {{"sessions", ArgType::kTextList}}, {}},
      {"handoff_cancel", Run::kSync, {{"sessionId", ArgType::kText}}, {state_param<Handoffs>("handoffs")}},
      {"handoff_list", Run::kSync, {}, {state_param<Handoffs>("handoffs")}},
      {"handoff_start", Run::kAsync, {{"sessionId", ArgType::kText}, {"name", ArgType::kText}, {"cwd", ArgType::kText}}, {state_param<Handoffs>("handoffs")}},
      {"install_plugin", Run::kAsync, {}, {}},
      {"job_tails", Run::kSync, {{"paths", ArgType::kTextList}}, {}},
      {"list_agents", Run::kAsync, {}, {}},
      {"load_snapshot", Run::kSync, {}, {}},
      {"mission_dismiss", Run::kSync, {}, {}},
      {"mission_log", Run::kSync, {{"message", ArgType::kText}}, {}},
      {"new_agent", Run::kAsync, {{"cwd", ArgType::kText}, {"name", ArgType::kText}, {"prompt", ArgType::kOptText}, {"worktree", ArgType::kOptText}, {"from", ArgType::kOptStartFrom}}, {}},
      {"open_in_terminal", Run::kSync, {{"cwd", ArgType::kText}}, {}},
      {"open_issue", Run::kSync, {{"kind", ArgType::kText}}, {}},
      {"open_vscode_plugin_install", Run::kSync, {}, {}},
      {"order_load", Run::kSync, {}, {}},
      {"order_save", Run::kSync, {{"order", ArgType::kJson}}, {}},
      {"palette_pick", Run::kSync, {{"target", ArgType::kJson}}, {}},
      {"plugin_changed_at", Run::kSync, {}, {}},
      {"plugin_reload", Run::kSync, {{"sessionIds", ArgType::kTextList}}, {}},
      {"popup_menu", Run::kSync, {{"items", ArgType::kMenuSpecList}}, {}},
      {"pty_kill", Run::kSync, {{"key", ArgType::kText}}, {}},
      {"pty_open", Run::kSync, {{"key", ArgType::kText}, {"argv", ArgType::kTextList}, {"cwd", ArgType::kText}, {"cols", ArgType::kU16}, {"rows", ArgType::kU16}, {"env", ArgType::kOptNamePairs}}, {state_param<Ptys>("ptys")}},
      {"pty_resize", Run::kSync, {{"key", ArgType::kText}, {"cols", ArgType::kU16}, {"rows", ArgType::kU16}}, {state_param<Ptys>("ptys")}},
      {"pty_write", Run::kSync, {{"key", ArgType::kText}, {"data", ArgType::kText}}, {state_param<Ptys>("ptys")}},
      {"queue_move", Run::kSync, {{"from", ArgType::kText}, {"to", ArgType::kText}}, {}},
      {"queue_save", Run::kSync, {{"sessionId", ArgType::kText}, {"queue", ArgType::kJson}}, {}},
      {"rename_session", Run::kSync, {{"sessionId", ArgType::kText}, {"name", ArgType::kText}}, {}},
      {"resume_agent", Run::kAsync, {{"sessionId", ArgType::kText}, {"name", ArgType::kText}, {"cwd", ArgType::kText}}, {}},
      {"retention_get", Run::kSync, {}, {}},
      {"retention_set", Run::kSync, {{"days", ArgType::kU64}}, {}},
      {"reveal_path", Run::kSync, {{"path", ArgType::kText}}, {}},
      {"set_attention", Run::kSync, {{"count", ArgType::kUsize}}, {}},
      {"star_dismiss", Run::kSync, {}, {}},
      {"star_done", Run::kSync, {}, {}},
      {"star_event", Run::kAsync, {{"event", ArgType::kEvent}}, {}},
      {"star_now", Run::kAsync, {}, {}},
      {"transcript_close", Run::kSync, {{"sessionId", ArgType::kText}}, {state_param<Transcripts>("transcripts")}},
      {"transcript_open", Run::kAsync, {{"sessionId", ArgType::kText}, {"cwd", ArgType::kText}}, {state_param<Transcripts>("transcripts")}},
      {"tray_today", Run::kSync, {{"usd", ArgType::kOptF64}}, {state_param<Tray>("tray")}},
      {"turn_history", Run::kAsync, {{"cwd", ArgType::kText}}, {state_param<History>("history")}},
      {"ui_state_load", Run::kSync, {}, {}},
      {"ui_state_save", Run::kSync, {{"state", ArgType::kJson}}, {}},
      {"underway_backup", Run::kSync, {{"ssid", ArgType::kText}, {"password", ArgType::kOptText}}, {state_param<Underway>("underway")}},
      {"underway_helper", Run::kSync, {{"action", ArgType::kText}}, {state_param<Underway>("underway")}},
      {"underway_join", Run::kSync, {}, {state_param<Underway>("underway")}},
      {"underway_networks", Run::kSync, {}, {}},
      {"underway_settings", Run::kSync, {{"patch", ArgType::kSettingsPatch}}, {state_param<Underway>("underway")}},
      {"underway_state", Run::kSync, {}, {state_param<Underway>("underway")}},
      {"update_check", Run::kAsync, {}, {}},
      {"update_install", Run::kAsync, {}, {state_param<Pending>("pending")}},
      {"window_focus", Run::kSync, {{"label", ArgType::kText}}, {}},
      {"window_list", Run::kSync, {}, {}},
      {"workspace_archive", Run::kAsync, {{"cwd", ArgType::kText}}, {}},
      {"workspace_info", Run::kSync, {{"cwd", ArgType::kText}}, {}},
      {"workspace_scripts_save", Run::kSync, {{"cwd", ArgType::kText}, {"setup", ArgType::kOptText}, {"run", ArgType::kOptText}, {"archive", ArgType::kOptText}}, {}},
      {"workspace_setup", Run::kAsync, {{"cwd", ArgType::kText}}, {}},
  };
  return commands;
}

// Command names are 6 to 26 bytes long; anything longer is not a command.
constexpr std::size_t kLongestName = 26;

using LengthIndex = std::array<std::vector<const CommandSpec*>, kLongestName + 1>;

const LengthIndex& by_length() {
  static const LengthIndex index = [] {
    LengthIndex built;
    for (const CommandSpec& cmd : table()) built.at(cmd.name.size()).push_back(&cmd);
    return built;
  }();
  return index;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
  if (name.size() > kLongestName) return nullptr;
  for (const CommandSpec* cmd : by_length()[name.size()]) {
    if (cmd->name == name) return cmd;
  }
  return nullptr;
}

}  // namespace korvane
