// Page commands owned here: float, grid and mission windows, the tray and the dock badge.
#include "app/command.h"
#include "windows/mission.h"
#include "windows/tray.h"

namespace korvane {

namespace {

template <class Value>
CommandResult answer(std::expected<Value, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

// A command over the process-wide window state; `call.window()` is the caller.
// `body` answers a WindowResult, or an ordered value where the member order is
// part of the answer.
template <class Body>
CommandSpec window_command(std::string_view name, std::vector<ArgSpec> args, Shape result, Body body) {
  return {
      .name = name,
      .args = std::move(args),
      .result = std::move(result),
      .states = {state_param<WindowState>("windows")},
      .body = [body = std::move(body)](CommandCall& call) -> CommandResult {
        App& app = call.app();
        const WindowContext cx{app.platform, call.state<WindowState>(), *app.clock};
        return answer(body(cx, call));
      },
  };
}

}  // namespace

void declare_windows_commands(CommandList& list) {
  using namespace shape;
  list.add(window_command("float_close", {}, null(), [](const WindowContext& cx, CommandCall& call) {
    return cmd_float_close(cx, call.window());
  }));
  list.add(window_command("float_dock", {}, null(), [](const WindowContext& cx, CommandCall& call) {
    return cmd_float_dock(cx, call.window());
  }));
  list.add(window_command("float_focus", {{"sessionId", ArgType::kText}, {"focus", ArgType::kJson}}, boolean(),
                          [](const WindowContext& cx, CommandCall& call) {
                            return cmd_float_focus(cx, call.text("sessionId"), call.json("focus"));
                          }));
  list.add(window_command(
      "float_jump", {{"sessionId", ArgType::kText}}, null(),
      [](const WindowContext& cx, CommandCall& call) { return cmd_float_jump(cx, call.text("sessionId")); }));
  list.add(window_command("float_open", {{"sessionId", ArgType::kText}, {"title", ArgType::kText}}, null(),
                          [](const WindowContext& cx, CommandCall& call) {
                            return cmd_float_open(cx, call.text("sessionId"), call.text("title"));
                          }));
  list.add(window_command(
      "float_recall", {{"sessionId", ArgType::kText}}, null(),
      [](const WindowContext& cx, CommandCall& call) { return cmd_float_recall(cx, call.text("sessionId")); }));
  list.add(window_command("float_to_grid", {{"layout", ArgType::kText}}, text(),
                          [](const WindowContext& cx, CommandCall& call) {
                            return cmd_float_to_grid(cx, call.window(), call.text("layout"));
                          }));
  list.add(window_command("float_track", {{"sessionId", ArgType::kText}}, null(),
                          [](const WindowContext& cx, CommandCall& call) {
                            return cmd_float_track(cx, call.window(), call.text("sessionId"));
                          }));
  // Without the window state no window other than the main one was ever opened.
  list.add({
      .name = "floats",
      .result = array(text()),
      .body = [](CommandCall& call) -> CommandResult {
        App& app = call.app();
        auto state = app.states.get<WindowState>();
        if (!state) return json::array();
        return answer(cmd_floats(WindowContext{app.platform, *state, *app.clock}));
      },
  });
  list.add(window_command(
      "grid_new", {{"sessions", ArgType::kTextList}}, text(),
      [](const WindowContext& cx, CommandCall& call) { return cmd_grid_new(cx, call.text_list("sessions")); }));
  list.add(window_command(
      "grid_state_load", {{"id", ArgType::kText}}, any(),
      [](const WindowContext& cx, CommandCall& call) { return cmd_grid_state_load(cx, call.text("id")); }));
  list.add(window_command("grid_state_save", {{"id", ArgType::kText}, {"state", ArgType::kJson}}, null(),
                          [](const WindowContext& cx, CommandCall& call) {
                            return cmd_grid_state_save(cx, call.text("id"), call.json("state"));
                          }));
  list.add(window_command("grid_track", {{"sessions", ArgType::kTextList}}, null(),
                          [](const WindowContext& cx, CommandCall& call) {
                            return cmd_grid_track(cx, call.window(), call.text_list("sessions"));
                          }));
  list.add(window_command(
      "window_focus", {{"label", ArgType::kText}}, null(),
      [](const WindowContext& cx, CommandCall& call) { return cmd_window_focus(cx, call.text("label")); }));
  list.add(window_command("window_list", {}, array(named("WindowInfo")),
                          [](const WindowContext& cx, CommandCall&) { return cmd_window_list(cx); }));
  list.add({
      .name = "tray_today",
      .args = {{"usd", ArgType::kOptF64}},
      .result = null(),
      .states = {state_param<Tray>("tray")},
      .body = [](CommandCall& call) { return answer(cmd_tray_today(call.state<Tray>(), call.opt_f64("usd"))); },
  });
  list.add(window_command(
      "set_attention", {{"count", ArgType::kUsize}}, null(),
      [](const WindowContext& cx, CommandCall& call) { return cmd_set_attention(cx, call.usize("count")); }));
  list.add(window_command(
      "palette_pick", {{"target", ArgType::kJson}}, null(),
      [](const WindowContext& cx, CommandCall& call) { return cmd_palette_pick(cx, call.json("target")); }));
  list.add(window_command(
      "mission_log", {{"message", ArgType::kText}}, null(),
      [](const WindowContext& cx, CommandCall& call) { return cmd_mission_log(cx, call.text("message")); }));
  list.add(window_command("mission_dismiss", {}, null(),
                          [](const WindowContext& cx, CommandCall&) { return cmd_mission_dismiss(cx); }));
}

}  // namespace korvane
