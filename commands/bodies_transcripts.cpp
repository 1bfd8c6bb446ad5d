// Binds the commands of transcripts and usage.
#include "commands/bodies.h"
#include "transcripts/costs.h"
#include "transcripts/measure.h"
#include "transcripts/messages.h"
#include "transcripts/transcript.h"

namespace korvane {

void bind_transcript_commands(BodyRegistry& r) {
  r.bind("transcript_open", [](CommandCall& c) {
    return transcript_open(c.app(), c.state<Transcripts>(), c.text(0), c.text(1));
  });
  r.bind("turn_history", [](CommandCall& c) { return turn_history(c.app(), c.state<History>(), c.text(0)); });
  r.bind("agent_traffic", [](CommandCall& c) { return agent_traffic(c.app(), c.opt_u64(0)); });
  r.bind("costs_refresh", [](CommandCall& c) { return costs_refresh(c.app(), c.u32(0)); });
}

}  // namespace korvane
