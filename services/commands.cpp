// Page commands owned here: updates and the star prompt.
#include "app/command.h"
#include "services/updater.h"

namespace korvane {

void declare_services_commands(CommandList& list) {
  list.add({
      .name = "update_check",
      .run = Run::kAsync,
  });
  list.add({
      .name = "update_install",
      .run = Run::kAsync,
      .states = {state_param<Pending>("pending")},
  });
  list.add({
      .name = "star_dismiss",
  });
  list.add({
      .name = "star_done",
  });
  list.add({
      .name = "star_event",
      .run = Run::kAsync,
      .args = {{"event", ArgType::kEvent}},
  });
  list.add({
      .name = "star_now",
      .run = Run::kAsync,
  });
}

}  // namespace korvane
