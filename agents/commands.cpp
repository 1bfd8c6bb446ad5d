// Page commands owned here: terminals, Claude Code and Codex agents, restarts, the companion plugin and background
// jobs.
#include "agents/agent_list.h"
#include "agents/codex.h"
#include "agents/job_tails.h"
#include "agents/lifecycle.h"
#include "agents/new_agent.h"
#include "agents/plugin.h"
#include "agents/plugin_freshness.h"
#include "agents/pty.h"
#include "agents/relocate.h"
#include "agents/restart.h"
#include "agents/restart_marks.h"
#include "app/command.h"
#include "app/folders.h"

namespace korvane {

void declare_agents_commands(CommandList& list) {
  using namespace shape;
  list.add({
      .name = "pty_open",
      .args = {{"key", ArgType::kText},
               {"argv", ArgType::kTextList},
               {"cwd", ArgType::kText},
               {"cols", ArgType::kU16},
               {"rows", ArgType::kU16},
               {"env", ArgType::kOptNamePairs}},
      .result = boolean(),
      .states = {state_param<Ptys>("ptys")},
      .body =
          [](CommandCall& c) {
            // Besides the declared arguments this passes the app and the call's window, which no
            // other body here does. The argument order follows pty_open's parameters, with env
            // after the two sizes and the window last.
            return pty_open(c.app(), c.state<Ptys>(), c.text("key"), c.text_list("argv"), c.text("cwd"), c.u16("cols"),
                            c.u16("rows"), c.opt_name_pairs("env"), c.window());
          },
  });
  // Ptys is declared in .states and fetched with c.state, so the body has no branch of its own for
  // a missing Ptys; pty_kill below looks it up by hand instead.
  list.add({
      .name = "pty_write",
      .args = {{"key", ArgType::kText}, {"data", ArgType::kText}},
      .result = null(),
      .states = {state_param<Ptys>("ptys")},
      .body = [](CommandCall& c) { return pty_write(c.state<Ptys>(), c.text("key"), c.text("data")); },
  });
  // cols comes before rows here as in pty_open. Both are read with u16(), so exchanging them would
  // still compile and would turn the terminal's size around.
  list.add({
      .name = "pty_resize",
      .args = {{"key", ArgType::kText}, {"cols", ArgType::kU16}, {"rows", ArgType::kU16}},
      .result = null(),
      .states = {state_param<Ptys>("ptys")},
      .body = [](CommandCall& c) { return pty_resize(c.state<Ptys>(), c.text("key"), c.u16("cols"), c.u16("rows")); },
  });
  list.add({
      .name = "pty_kill",
      .args = {{"key", ArgType::kText}},
      .result = null(),
      .body =
          [](CommandCall& c) {
            // Ptys is looked up through the app rather than declared in .states, which lets this
            // body handle its absence itself.
            auto ptys = c.app().states.get<Ptys>();
            // Without a Ptys there can be no terminal to end, so the kill is answered with null,
            // the same result shape as a normal one, and not with an error.
            if (!ptys) return CommandResult(json(nullptr));
            return pty_kill(c.app(), *ptys, c.text("key"));
          },
  });
  // The two literals are the whole set of answers this command declares, so a new outcome in
  // agent_close also needs a new literal here. The same holds for agent_force_quit and its own
  // pair.
  list.add({
      .name = "agent_close",
      .run = Run::kBlocking,
      .args = {{"sessionId", ArgType::kText}},
      .result = literals({"requested", "stopped"}),
      .body = [](CommandCall& c) { return agent_close(c.app(), c.text("sessionId")); },
  });
  // Needs nothing but the session id, not even the app. The result is nullable, so a caller has to
  // handle null as well as text.
  list.add({
      .name = "agent_last_words",
      .run = Run::kBlocking,
      .args = {{"sessionId", ArgType::kText}},
      .result = nullable(text()),
      .body = [](CommandCall& c) { return agent_last_words(c.text("sessionId")); },
  });
  list.add({
      .name = "agent_force_quit",
      .run = Run::kBlocking,
      .args = {{"sessionId", ArgType::kText}},
      .result = literals({"terminated", "killed"}),
      .body = [](CommandCall& c) { return agent_force_quit(c.app(), c.text("sessionId")); },
  });
  list.add({
      .name = "agent_remove",
      .run = Run::kBlocking,
      .args = {{"sessionId", ArgType::kText}},
      .result = array(text()),
      .body = [](CommandCall& c) { return agent_remove(c.app(), c.text("sessionId")); },
  });
  // All four arguments are plain texts, so exchanging "from" and "to" in the call below would
  // still compile; keep the order session, name, from, to.
  list.add({
      .name = "agent_resume_elsewhere",
      .run = Run::kBlocking,
      .args =
          {{"sessionId", ArgType::kText}, {"name", ArgType::kText}, {"from", ArgType::kText}, {"to", ArgType::kText}},
      .result = text(),
      .body =
          [](CommandCall& c) {
            return agent_resume_elsewhere(c.app(), c.text("sessionId"), c.text("name"), c.text("from"), c.text("to"));
          },
  });
  // prompt, worktree and from may be left out, which is why they use the kOpt types and are read
  // with the opt_ accessors; cwd and name are required.
  list.add({
      .name = "new_agent",
      .run = Run::kBlocking,
      .args = {{"cwd", ArgType::kText},
               {"name", ArgType::kText},
               {"prompt", ArgType::kOptText},
               {"worktree", ArgType::kOptText},
               {"from", ArgType::kOptStartFrom}},
      .result = text(),
      .body =
          [](CommandCall& c) {
            return new_agent(c.app(), c.text("cwd"), c.text("name"), c.opt_text("prompt"), c.opt_text("worktree"),
                             c.opt_start_from("from"));
          },
  });
  // The version is wrapped in a CommandResult explicitly because this lambda states no return
  // type. Its result is nullable, so null is a regular answer.
  list.add({
      .name = "claude_installed_version",
      .run = Run::kBlocking,
      .result = nullable(text()),
      .body = [](CommandCall&) { return CommandResult(claude_installed_version()); },
  });
  list.add({
      .name = "install_plugin",
      .run = Run::kBlocking,
      .result = null(),
      .body = [](CommandCall&) { return install_plugin(); },
  });
  list.add({
      .name = "codex_available",
      .result = boolean(),
      .body = [](CommandCall&) { return codex_available(); },
  });
  // Takes the Ptys state, unlike list_agents below, which asks list_cli_agents() without any
  // state.
  list.add({
      .name = "codex_list",
      .result = array(named("CodexStatus")),
      .states = {state_param<Ptys>("ptys")},
      .body = [](CommandCall& c) { return codex_list(c.state<Ptys>()); },
  });
  // Takes the same first four arguments as new_agent, in the same order, but has no "from".
  list.add({
      .name = "codex_new",
      .run = Run::kBlocking,
      .args = {{"cwd", ArgType::kText},
               {"name", ArgType::kText},
               {"prompt", ArgType::kOptText},
               {"worktree", ArgType::kOptText}},
      .result = text(),
      .body =
          [](CommandCall& c) {
            return codex_new(c.app(), c.text("cwd"), c.text("name"), c.opt_text("prompt"), c.opt_text("worktree"));
          },
  });
  // Codex commands name their target "id", whereas the agent commands use "sessionId"; the two
  // keys are not interchangeable in a call.
  list.add({
      .name = "codex_stop",
      .args = {{"id", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& c) { return codex_stop(c.app(), c.text("id")); },
  });
  list.add({
      .name = "codex_remove",
      .args = {{"id", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& c) { return codex_remove(c.app(), c.text("id")); },
  });
  list.add({
      .name = "agent_restart",
      .args = {{"sessionId", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) -> CommandResult {
        // pending_of can answer null, so each of the three restart commands checks it, and each
        // treats null differently: an error here, a quiet null for the cancel and an empty array
        // for the list.
        auto* pending = pending_of(call.app());
        if (pending == nullptr) return std::unexpected(std::string("restarts are not set up"));
        // The listing is passed as a function, not as a finished list, so agent_restart decides
        // whether and when to run it.
        return done(agent_restart(call.app(), *pending, call.text("sessionId"), [] { return list_cli_agents(); }));
      },
  });
  list.add({
      .name = "agent_restart_cancel",
      .args = {{"sessionId", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) -> CommandResult {
        // With no pending restarts set up there is nothing to cancel, so the command still
        // succeeds with null.
        if (auto* pending = pending_of(call.app())) agent_restart_cancel(call.app(), *pending, call.text("sessionId"));
        return nullptr;
      },
  });
  list.add({
      .name = "agent_restarts",
      .result = array(text()),
      .body = [](CommandCall& call) -> CommandResult {
        auto* pending = pending_of(call.app());
        // Builds the JSON from a copy of the pending set. Both branches yield an array, so the
        // declared result shape holds even before restarts are set up.
        return pending != nullptr ? json(pending->copy()) : json::array();
      },
  });
  list.add({
      .name = "plugin_changed_at",
      .result = nullable(number()),
      .body = [](CommandCall&) -> CommandResult {
        // An absent time becomes JSON null, matching nullable(number()).
        if (auto at = plugin_changed_at(claude_dir())) return *at;
        return nullptr;
      },
  });
  // When list_cli_agents() has no value the answer is an empty array, so the page cannot tell a
  // failed listing from one without agents.
  list.add({
      .name = "list_agents",
      .run = Run::kBlocking,
      .result = array(named("CliAgent")),
      .body = [](CommandCall&) -> CommandResult { return list_cli_agents().value_or(json::array()); },
  });
  // Uses the overload that adds the system's temporary folder to the allowed roots. Skipped paths
  // leave no gap or null in the result, so entries must be matched to the request by their "path"
  // and not by position.
  list.add({
      .name = "job_tails",
      .args = {{"paths", ArgType::kTextList}},
      .result = array(named("JobTail")),
      .body = [](CommandCall& call) -> CommandResult { return job_tails(call.text_list("paths")); },
  });
}

}  // namespace korvane
