// Page commands owned here: keeping work going away from the desk: settings, networks and the keep-awake helper.
#include "app/command.h"
#include "underway/underway.h"

namespace korvane {

void declare_underway_commands(CommandList& list) {
  list.add({
      .name = "underway_backup",
      .args = {{"ssid", ArgType::kText}, {"password", ArgType::kOptText}},
      .states = {state_param<Underway>("underway")},
  });
  list.add({
      .name = "underway_helper",
      .args = {{"action", ArgType::kText}},
      .states = {state_param<Underway>("underway")},
  });
  list.add({
      .name = "underway_join",
      .states = {state_param<Underway>("underway")},
  });
  list.add({
      .name = "underway_networks",
  });
  list.add({
      .name = "underway_settings",
      .args = {{"patch", ArgType::kSettingsPatch}},
      .states = {state_param<Underway>("underway")},
  });
  list.add({
      .name = "underway_state",
      .states = {state_param<Underway>("underway")},
  });
}

}  // namespace korvane
