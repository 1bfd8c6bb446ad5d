#include "commands/registry.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace korvane {

// Each subsystem's commands.cpp defines one of these.
void declare_app_commands(CommandList& list);
void declare_agents_commands(CommandList& list);
void declare_transcripts_commands(CommandList& list);
void declare_supervision_commands(CommandList& list);
void declare_workspaces_commands(CommandList& list);
void declare_windows_commands(CommandList& list);
void declare_underway_commands(CommandList& list);
void declare_services_commands(CommandList& list);

namespace {

constexpr std::string_view kNames[] = {
    "agent_changes",
    "agent_close",
    "agent_force_quit",
    "agent_last_words",
    "agent_remove",
    "agent_restart",
    "agent_restart_cancel",
    "agent_restarts",
    "agent_resume_elsewhere",
    "agent_traffic",
    "artifact_action",
    "artifact_text",
    "browser_open",
    "claude_available",
    "claude_installed_version",
    "clipboard_read",
    "codex_available",
    "codex_list",
    "codex_new",
    "codex_remove",
    "codex_stop",
    "copy_text",
    "costs_cached",
    "costs_refresh",
    "debug_menu_event",
    "dev_env",
    "discover_sessions",
    "fetch_favicon",
    "fill_session",
    "float_close",
    "float_dock",
    "float_focus",
    "float_jump",
    "float_open",
    "float_recall",
    "float_to_grid",
    "float_track",
    "floats",
    "folder_list",
    "folder_trusted",
    "frontend_log",
    "git_root",
    "grid_new",
    "grid_state_load",
    "grid_state_save",
    "grid_track",
    "handoff_cancel",
    "handoff_list",
    "handoff_start",
    "install_plugin",
    "job_tails",
    "list_agents",
    "load_snapshot",
    "log_text",
    "mission_dismiss",
    "mission_log",
    "new_agent",
    "open_in_terminal",
    "open_issue",
    "open_vscode_plugin_install",
    "order_load",
    "order_save",
    "palette_pick",
    "plugin_changed_at",
    "plugin_reload",
    "popup_menu",
    "pty_kill",
    "pty_open",
    "pty_resize",
    "pty_write",
    "queue_move",
    "queue_save",
    "rename_session",
    "resume_agent",
    "retention_get",
    "retention_set",
    "reveal_path",
    "set_attention",
    "star_dismiss",
    "star_done",
    "star_event",
    "star_now",
    "transcript_close",
    "transcript_open",
    "tray_today",
    "turn_history",
    "ui_state_load",
    "ui_state_save",
    "underway_backup",
    "underway_helper",
    "underway_join",
    "underway_networks",
    "underway_settings",
    "underway_state",
    "update_check",
    "update_install",
    "usage_sharing",
    "usage_sharing_toggle",
    "window_focus",
    "window_list",
    "workspace_archive",
    "workspace_info",
    "workspace_scripts_save",
    "workspace_setup",
};

bool by_name(const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; }

}  // namespace

std::span<const std::string_view> command_names() { return kNames; }

CommandRegistry::CommandRegistry(std::vector<CommandSpec> specs) : specs_(std::move(specs)) {
  std::stable_sort(specs_.begin(), specs_.end(), by_name);
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    const std::string_view name = specs_[i].name;
    if (!std::binary_search(std::begin(kNames), std::end(kNames), name)) {
      throw std::logic_error("command " + std::string(name) + " is not in the vocabulary");
    }
    if (i > 0 && specs_[i - 1].name == name)
      throw std::logic_error("command " + std::string(name) + " is declared twice");
  }
}

const CommandSpec* CommandRegistry::find(std::string_view name) const {
  auto it = std::lower_bound(specs_.begin(), specs_.end(), name,
                             [](const CommandSpec& spec, std::string_view n) { return spec.name < n; });
  return it != specs_.end() && it->name == name ? &*it : nullptr;
}

std::vector<std::string_view> CommandRegistry::missing() const {
  std::vector<std::string_view> out;
  for (std::string_view name : kNames) {
    if (find(name) == nullptr) out.push_back(name);
  }
  return out;
}

std::vector<CommandSpec> declared_commands() {
  CommandList list;
  for (auto declare :
       {declare_app_commands, declare_agents_commands, declare_transcripts_commands, declare_supervision_commands,
        declare_workspaces_commands, declare_windows_commands, declare_underway_commands, declare_services_commands}) {
    declare(list);
  }
  return std::move(list.specs());
}

const CommandRegistry& command_registry() {
  static const CommandRegistry registry = [] {
    CommandRegistry built(declared_commands());
    if (auto missing = built.missing(); !missing.empty()) {
      throw std::logic_error("command " + std::string(missing.front()) + " is not declared");
    }
    return built;
  }();
  return registry;
}

std::span<const CommandSpec> command_table() { return command_registry().commands(); }

const CommandSpec* find_command(std::string_view name) { return command_registry().find(name); }

}  // namespace korvane
