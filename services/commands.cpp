// Page commands owned here: updates and the star prompt.
#include "app/command.h"
#include "services/star.h"
#include "services/updater.h"

namespace korvane {

void declare_services_commands(CommandList& list) {
  using namespace shape;
  list.add({
      .name = "update_check",
      .run = Run::kBlocking,
      .result = null(),
      .states = {state_param<Updater>("updater")},
      .body = [](CommandCall& call) -> CommandResult { return call.state<Updater>().update_check(); },
  });
  list.add({
      .name = "update_install",
      .run = Run::kBlocking,
      .result = null(),
      .states = {state_param<Pending>("pending"), state_param<Updater>("updater")},
      .body = [](CommandCall& call) -> CommandResult { return call.state<Updater>().update_install(); },
  });
  list.add({
      .name = "star_dismiss",
      .result = null(),
      .states = {state_param<Star>("star")},
      .body = [](CommandCall& call) -> CommandResult { return call.state<Star>().star_dismiss(); },
  });
  list.add({
      .name = "star_done",
      .result = boolean(),
      .states = {state_param<Star>("star")},
      .body = [](CommandCall& call) -> CommandResult { return call.state<Star>().star_done(); },
  });
  list.add({
      .name = "star_event",
      .run = Run::kBlocking,
      .args = {{"event", ArgType::kEvent}},
      .result = nullable(named("StarPrompt")),
      .states = {state_param<Star>("star")},
      .body = [](CommandCall& call) -> CommandResult { return call.state<Star>().star_event(call.json("event")); },
  });
  list.add({
      .name = "star_now",
      .run = Run::kBlocking,
      .result = literals({"starred", "opened"}),
      .states = {state_param<Star>("star")},
      .body = [](CommandCall& call) -> CommandResult { return call.state<Star>().star_now(); },
  });
}

}  // namespace korvane
