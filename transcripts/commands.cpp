// Page commands owned here: followed transcripts, turn history, traffic, costs and transcript retention.
#include "app/command.h"
#include "transcripts/costs.h"
#include "transcripts/measure.h"
#include "transcripts/messages.h"
#include "transcripts/retention.h"
#include "transcripts/transcript.h"

namespace korvane {

void declare_transcripts_commands(CommandList& list) {
  using namespace shape;
  list.add({
      .name = "transcript_open",
      .run = Run::kAsync,
      .args = {{"sessionId", ArgType::kText}, {"cwd", ArgType::kText}},
      .result = named("TranscriptUpdate"),
      .states = {state_param<Transcripts>("transcripts")},
      .raw_body =
          [](CommandCall& c) {
            auto& transcripts = c.state<Transcripts>();
            auto update = transcript_open(c.app(), transcripts, c.text("sessionId"), c.text("cwd"));
            // Every open counts (a failed one too), so the page's close, or its
            // going away without one, ends it.
            transcripts.page_opens().hold(c.page(), c.text("sessionId"));
            return update;
          },
  });
  list.add({
      .name = "transcript_close",
      .args = {{"sessionId", ArgType::kText}},
      .result = null(),
      .states = {state_param<Transcripts>("transcripts")},
      .body = [](CommandCall& call) -> CommandResult {
        auto& transcripts = call.state<Transcripts>();
        transcripts.page_opens().give_back(call.page(), call.text("sessionId"));
        return transcript_close(transcripts, call.text("sessionId"));
      },
  });
  list.add({
      .name = "turn_history",
      .run = Run::kAsync,
      .args = {{"cwd", ArgType::kText}},
      .result = array(number()),
      .states = {state_param<History>("history")},
      .body = [](CommandCall& c) { return turn_history(c.app(), c.state<History>(), c.text("cwd")); },
  });
  list.add({
      .name = "agent_traffic",
      .run = Run::kAsync,
      .args = {{"after", ArgType::kOptU64}},
      .result = named("AgentTraffic"),
      .body = [](CommandCall& c) { return agent_traffic(c.app(), c.opt_u64("after")); },
  });
  list.add({
      .name = "costs_refresh",
      .run = Run::kBlocking,
      .args = {{"days", ArgType::kU32}},
      .result = named("CostReport"),
      .body = [](CommandCall& c) { return costs_refresh(c.app(), c.u32("days")); },
  });
  list.add({
      .name = "costs_cached",
      .result = any(),
      .body = [](CommandCall&) -> CommandResult { return costs_cached(); },
  });
  list.add({
      .name = "retention_get",
      .result = number(),
      .body = [](CommandCall&) -> CommandResult { return retention_get(); },
  });
  list.add({
      .name = "retention_set",
      .args = {{"days", ArgType::kU64}},
      .result = number(),
      .body = [](CommandCall& call) -> CommandResult {
        auto stored = retention_set(call.u64("days"));
        if (!stored) return std::unexpected(stored.error());
        return *stored;
      },
  });
}

}  // namespace korvane
