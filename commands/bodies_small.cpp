// Binds the small commands whose bodies live in this folder.
#include "commands/artifact_commands.h"
#include "commands/handoff_commands.h"
#include "commands/menu_commands.h"
#include "commands/open_commands.h"
#include "commands/page_state_commands.h"
#include "commands/plugin_commands.h"
#include "commands/queue_commands.h"
#include "commands/restart_commands.h"
#include "commands/retention_commands.h"
#include "commands/snapshot_commands.h"
#include "commands/workspace_commands.h"

namespace korvane {

void bind_small_commands(BodyRegistry& registry) {
  bind_snapshot_commands(registry);
  bind_menu_commands(registry);
  bind_page_state_commands(registry);
  bind_retention_commands(registry);
  bind_restart_commands(registry);
  bind_queue_commands(registry);
  bind_artifact_commands(registry);
  bind_open_commands(registry);
  bind_workspace_commands(registry);
  bind_plugin_commands(registry);
  bind_handoff_commands(registry);
}

}  // namespace korvane
