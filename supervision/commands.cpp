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
  list.add({
      .name = "handoff_cancel",
      .args = {{"sessionId", ArgType::kText}},
      .states = {state_param<Handoffs>("handoffs")},
      .body = [](CommandCall& call) -> CommandResult {
        return handoff_cancel_command(call.app(), call.text("sessionId"));
      },
  });
  list.add({
      .name = "handoff_list",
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
      .states = {state_param<Handoffs>("handoffs")},
      .body = [](CommandCall& call) -> CommandResult {
        return handoff_start_command(call.app(), call.text("sessionId"), call.text("name"), call.text("cwd"),
                                     call.opt_text("from"));
      },
  });
  list.add({
      .name = "discover_sessions",
      .run = Run::kAsync,
      .body = [](CommandCall& call) -> CommandResult { return discover_sessions_command(call.app()); },
  });
  list.add({
      .name = "queue_save",
      .args = {{"sessionId", ArgType::kText}, {"queue", ArgType::kJson}},
      .body = [](CommandCall& call) { return done(queue_save(call.text("sessionId"), call.json("queue"))); },
  });
  list.add({
      .name = "queue_move",
      .args = {{"from", ArgType::kText}, {"to", ArgType::kText}},
      .body = [](CommandCall& call) -> CommandResult {
        if (is_preview()) return nullptr;
        return done(queue_move(call.text("from"), call.text("to")));
      },
  });
  list.add({
      .name = "fill_session",
      .args = {{"sessionId", ArgType::kText}, {"text", ArgType::kText}},
      .body = [](CommandCall& call) { return done(fill_session(call.text("sessionId"), call.text("text"))); },
  });
  list.add({
      .name = "rename_session",
      .args = {{"sessionId", ArgType::kText}, {"name", ArgType::kText}},
      .body = [](CommandCall& call) { return done(rename_session(call.text("sessionId"), call.text("name"))); },
  });
  list.add({
      .name = "load_snapshot",
      .body = [](CommandCall&) -> CommandResult { return load_snapshot(); },
  });
  list.add({
      .name = "artifact_text",
      .args = {{"sessionId", ArgType::kText}, {"id", ArgType::kText}, {"file", ArgType::kText}},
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
      .body =
          [](CommandCall& call) {
            return done(artifact_action(call.app(), korvane_dir() / "artifacts", call.text("sessionId"),
                                        call.text("id"), call.opt_text("file"), call.text("action")));
          },
  });
  list.add({
      .name = "resume_agent",
      .run = Run::kAsync,
      .args = {{"sessionId", ArgType::kText}, {"name", ArgType::kText}, {"cwd", ArgType::kText}},
      .body = [](CommandCall& call) -> CommandResult {
        return resume_agent_command(call.app(), call.text("sessionId"), call.text("name"), call.text("cwd"));
      },
  });
}

}  // namespace korvane
