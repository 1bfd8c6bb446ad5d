// Page commands owned here: float, grid and mission windows, the tray and the dock badge.
#include "app/command.h"
#include "windows/tray.h"

namespace korvane {

void declare_windows_commands(CommandList& list) {
  list.add({
      .name = "float_close",
  });
  list.add({
      .name = "float_dock",
  });
  list.add({
      .name = "float_focus",
      .args = {{"sessionId", ArgType::kText}, {"focus", ArgType::kJson}},
  });
  list.add({
      .name = "float_jump",
      .args = {{"sessionId", ArgType::kText}},
  });
  list.add({
      .name = "float_open",
      .args = {{"sessionId", ArgType::kText}, {"title", ArgType::kText}},
  });
  list.add({
      .name = "float_recall",
      .args = {{"sessionId", ArgType::kText}},
  });
  list.add({
      .name = "float_to_grid",
      .args = {{"layout", ArgType::kText}},
  });
  list.add({
      .name = "float_track",
      .args = {{"sessionId", ArgType::kText}},
  });
  list.add({
      .name = "floats",
      .body = [](CommandCall&) -> CommandResult { return json::array(); },
  });
  list.add({
      .name = "grid_new",
      .args = {{"sessions", ArgType::kTextList}},
  });
  list.add({
      .name = "grid_state_load",
      .args = {{"id", ArgType::kText}},
  });
  list.add({
      .name = "grid_state_save",
      .args = {{"id", ArgType::kText}, {"state", ArgType::kJson}},
  });
  list.add({
      .name = "grid_track",
      .args = {{"sessions", ArgType::kTextList}},
  });
  list.add({
      .name = "window_focus",
      .args = {{"label", ArgType::kText}},
  });
  list.add({
      .name = "window_list",
  });
  list.add({
      .name = "tray_today",
      .args = {{"usd", ArgType::kOptF64}},
      .states = {state_param<Tray>("tray")},
  });
  list.add({
      .name = "set_attention",
      .args = {{"count", ArgType::kUsize}},
  });
  list.add({
      .name = "palette_pick",
      .args = {{"target", ArgType::kJson}},
  });
  list.add({
      .name = "mission_log",
      .args = {{"message", ArgType::kText}},
  });
  list.add({
      .name = "mission_dismiss",
  });
}

}  // namespace korvane
