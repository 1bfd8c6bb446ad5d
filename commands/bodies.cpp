#include "commands/bodies.h"

namespace korvane {

void bind_small_commands(BodyRegistry& registry);
void bind_agent_commands(BodyRegistry& registry);
void bind_transcript_commands(BodyRegistry& registry);
void bind_shell_commands(BodyRegistry& registry);

// Every duty's bind function is called here as its bodies arrive; the commands not
// bound yet are those of not_yet_available.cpp.
void bind_all_bodies(BodyRegistry& registry) {
  bind_small_commands(registry);
  bind_agent_commands(registry);
  bind_transcript_commands(registry);
  bind_shell_commands(registry);
}

}  // namespace korvane
