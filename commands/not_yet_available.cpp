#include "commands/not_yet_available.h"

namespace korvane {
namespace {

// One name per line, alphabetical. A name leaves this list when its body is bound.
constexpr std::string_view kNames[] = {
    "agent_changes",
    "clipboard_read",
    "discover_sessions",
    "fetch_favicon",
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
    "handoff_start",
    "mission_dismiss",
    "mission_log",
    "palette_pick",
    "resume_agent",
    "set_attention",
    "star_dismiss",
    "star_done",
    "star_event",
    "star_now",
    "tray_today",
    "underway_backup",
    "underway_helper",
    "underway_join",
    "underway_networks",
    "underway_settings",
    "underway_state",
    "update_check",
    "update_install",
    "window_focus",
    "window_list",
    "workspace_archive",
    "workspace_setup",
};

}  // namespace

std::span<const std::string_view> not_yet_available() { return kNames; }

std::string not_available_text(std::string_view name) { return std::string(name) + " is not available yet"; }

}  // namespace korvane
