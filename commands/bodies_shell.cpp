// Bodies of the application shell's small commands: the developer and preview
// switches, and the page's own log lines.
#include "app/dev_env.h"
#include "commands/bodies.h"

namespace korvane {

void bind_shell_commands(BodyRegistry& registry) {
  registry.bind("dev_env", [](CommandCall&) -> CommandResult { return json(dev_env()); });
  registry.bind("frontend_log", [](CommandCall& call) -> CommandResult {
    frontend_log(call.text(0), call.text(1));
    return json(nullptr);
  });
}

}  // namespace korvane
