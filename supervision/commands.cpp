// Page commands owned here: the shared folder: snapshot, requests, queues, artifacts and hand-offs.
#include "app/command.h"
#include "app/folders.h"
#include "base/environment.h"
#include "supervision/artifacts.h"
#include "supervision/handoff.h"
#include "supervision/page_requests.h"
#include "supervision/queue_move.h"
#include "supervision/shared_folder.h"
#include "supervision/supervision.h"

namespace korvane {

void declare_supervision_commands(CommandList& list) {
  using namespace shape;
  list.add({
      .name = "handoff_cancel",
      .args = {{"sessionId", ArgType::kText}},
      .result = null(),
      .states = {state_param<Handoffs>("handoffs")},
      .body = [](CommandCall& call) -> CommandResult {
        return handoff_cancel_command(call.app(), call.text("sessionId"));
      },
  });
  list.add({
      .name = "handoff_list",
      .result = array(named("Handoff")),
      .states = {state_param<Handoffs>("handoffs")},
      .body = [](CommandCall& call) -> CommandResult { return handoff_list_command(call.app()); },
  });
  list.add({
      .name = "handoff_start",
      .run = Run::kAsync,
      .args = {{"sessionId", ArgType::kText},
               {"name", ArgType::kText},
               {"cwd", ArgType::kText},
               {"from", ArgType::kOptText}},
      .result = null(),
      .states = {state_param<Handoffs>("handoffs")},
      .body = [](CommandCall& call) -> CommandResult {
        return handoff_start_command(call.app(), call.text("sessionId"), call.text("name"), call.text("cwd"),
                                     call.opt_text("from"));
      },
  });
  list.add({
      .name = "discover_sessions",
      .run = Run::kAsync,
      .result = named("Discovery"),
      .body = [](CommandCall& call) -> CommandResult { return discover_sessions_command(call.app()); },
  });
  list.add({
      .name = "queue_save",
      .args = {{"sessionId", ArgType::kText}, {"queue", ArgType::kJson}},
      .result = null(),
      .body = [](CommandCall& call) { return done(queue_save(call.text("sessionId"), call.json("queue"))); },
  });
  list.add({
      .name = "queue_move",
      .args = {{"from", ArgType::kText}, {"to", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) -> CommandResult {
        if (is_preview()) return nullptr;
        return done(queue_move(call.text("from"), call.text("to")));
      },
  });
  list.add({
      .name = "fill_session",
      .args = {{"sessionId", ArgType::kText}, {"text", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) { return done(fill_session(call.text("sessionId"), call.text("text"))); },
  });
  list.add({
      .name = "rename_session",
      .args = {{"sessionId", ArgType::kText}, {"name", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) { return done(rename_session(call.text("sessionId"), call.text("name"))); },
  });
  list.add({
      .name = "load_snapshot",
      // Off the event loop: many records make a large answer.
      .run = Run::kAsync,
      .result = named("Snapshot"),
      .raw_body = [](CommandCall&) -> RawResult { return load_snapshot(); },
      // Kept current by the shared-folder watcher: answered where the call came in.
      .held_raw_body = [](CommandCall&) -> std::optional<RawResult> { return held_snapshot(); },
  });
  list.add({
      .name = "artifact_text",
      .args = {{"sessionId", ArgType::kText}, {"id", ArgType::kText}, {"file", ArgType::kText}},
      .result = text(),
      .body = [](CommandCall& call) -> CommandResult {
        auto text =
            artifact_text(korvane_dir() / "artifacts", call.text("sessionId"), call.text("id"), call.text("file"));
        if (!text) return std::unexpected(text.error());
        return std::move(*text);
      },
  });
  list.add({
      .name = "artifact_action",
      .args = {{"sessionId", ArgType::kText},
               {"id", ArgType::kText},
               {"file", ArgType::kOptText},
               {"action", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) -> CommandResult {
        artifact_action(call.app(), korvane_dir() / "artifacts", call.text("sessionId"), call.text("id"),
                        call.opt_text("file"), call.text("action"),
                        [answer = call.answer_later()](std::expected<void, std::string> outcome) {
                          answer(done(std::move(outcome)));
                        });
        return nullptr;  // answered above, now or later
      },
  });
  list.add({
      .name = "resume_agent",
      .run = Run::kBlocking,
      .args = {{"sessionId", ArgType::kText}, {"name", ArgType::kText}, {"cwd", ArgType::kText}},
      .result = text(),
      .body = [](CommandCall& call) -> CommandResult {
        return resume_agent_command(call.app(), call.text("sessionId"), call.text("name"), call.text("cwd"));
      },
  });
}

}  // namespace korvane
