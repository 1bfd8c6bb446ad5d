// Page commands owned here: keeping work going away from the desk: settings, networks and the keep-awake helper.
#include "app/app.h"
#include "app/command.h"
#include "underway/command_bodies.h"
#include "underway/resume.h"
#include "underway/tick.h"
#include "underway/underway.h"

namespace korvane {

// Every underway_* command may run a pass (system facts, the helper's socket, the
// secret store) or talk to NetworkManager, so none runs on the event loop.
// plugin_reload queues a prompt in each session's queue, as a resume does.
void declare_underway_commands(CommandList& list) {
  using namespace shape;
  list.add({
      .name = "underway_backup",
      .run = Run::kBlocking,
      .args = {{"ssid", ArgType::kText}, {"password", ArgType::kOptText}},
      .result = nullable(named("UnderwayCard")),
      .states = {state_param<Underway>("underway")},
      .body = [](CommandCall& call) -> CommandResult {
        return underway_backup(call.state<Underway>(), underway_services(call.app()), call.text("ssid"),
                               call.opt_text("password"));
      },
  });
  list.add({
      .name = "underway_helper",
      .run = Run::kBlocking,
      .args = {{"action", ArgType::kText}},
      .result = nullable(named("UnderwayCard")),
      .states = {state_param<Underway>("underway")},
      .body = [](CommandCall& call) -> CommandResult {
        return underway_helper(call.state<Underway>(), underway_services(call.app()), call.text("action"));
      },
  });
  list.add({
      .name = "underway_join",
      .run = Run::kAsync,
      .result = nullable(named("UnderwayCard")),
      .states = {state_param<Underway>("underway")},
      .body = [](CommandCall& call) -> CommandResult {
        return underway_join(call.state<Underway>(), underway_services(call.app()));
      },
  });
  list.add({
      .name = "underway_networks",
      .run = Run::kBlocking,
      .result = array(text()),
      .body = [](CommandCall& call) -> CommandResult { return underway_networks(underway_services(call.app())); },
  });
  list.add({
      .name = "underway_settings",
      .run = Run::kAsync,
      .args = {{"patch", ArgType::kSettingsPatch}},
      .result = nullable(named("UnderwayCard")),
      .states = {state_param<Underway>("underway")},
      .body = [](CommandCall& call) -> CommandResult {
        return underway_settings(call.state<Underway>(), underway_services(call.app()), call.json("patch"));
      },
  });
  list.add({
      .name = "underway_state",
      .run = Run::kAsync,
      .result = nullable(named("UnderwayCard")),
      .states = {state_param<Underway>("underway")},
      .body = [](CommandCall& call) -> CommandResult {
        return underway_state(call.state<Underway>(), underway_services(call.app()));
      },
  });
  list.add({
      .name = "plugin_reload",
      .args = {{"sessionIds", ArgType::kTextList}},
      .result = number(),
      .body = [](CommandCall& call) -> CommandResult {
        auto queued = plugin_reload(call.text_list("sessionIds"));
        if (!queued) return std::unexpected(queued.error());
        return *queued;
      },
  });
}

}  // namespace korvane
