// Binds the commands of agent processes: terminals, Claude Code and Codex agents,
// and the companion plugin.
#include "agents/codex.h"
#include "agents/lifecycle.h"
#include "agents/new_agent.h"
#include "agents/plugin.h"
#include "agents/pty.h"
#include "agents/relocate.h"
#include "agents/restart.h"
#include "commands/bodies.h"

namespace korvane {

void bind_agent_commands(BodyRegistry& r) {
  r.bind("pty_open", [](CommandCall& c) {
    return pty_open(c.app(), c.state<Ptys>(), c.text(0), c.text_list(1), c.text(2), c.u16(3), c.u16(4),
                    c.opt_name_pairs(5));
  });
  r.bind("pty_write", [](CommandCall& c) { return pty_write(c.state<Ptys>(), c.text(0), c.text(1)); });
  r.bind("pty_resize", [](CommandCall& c) { return pty_resize(c.state<Ptys>(), c.text(0), c.u16(1), c.u16(2)); });
  r.bind("pty_kill", [](CommandCall& c) {
    auto ptys = c.app().states.get<Ptys>();
    if (!ptys) return CommandResult(json(nullptr));
    return pty_kill(c.app(), *ptys, c.text(0));
  });

  r.bind("agent_close", [](CommandCall& c) { return agent_close(c.app(), c.text(0)); });
  r.bind("agent_force_quit", [](CommandCall& c) { return agent_force_quit(c.app(), c.text(0)); });
  r.bind("agent_remove", [](CommandCall& c) { return agent_remove(c.app(), c.text(0)); });
  r.bind("agent_resume_elsewhere", [](CommandCall& c) {
    return agent_resume_elsewhere(c.app(), c.text(0), c.text(1), c.text(2), c.text(3));
  });
  r.bind("new_agent", [](CommandCall& c) {
    return new_agent(c.app(), c.text(0), c.text(1), c.opt_text(2), c.opt_text(3), c.opt_start_from(4));
  });
  r.bind("claude_installed_version", [](CommandCall&) { return CommandResult(claude_installed_version()); });
  r.bind("install_plugin", [](CommandCall&) { return install_plugin(); });

  r.bind("codex_available", [](CommandCall&) { return codex_available(); });
  r.bind("codex_list", [](CommandCall& c) { return codex_list(c.state<Ptys>()); });
  r.bind("codex_new", [](CommandCall& c) {
    return codex_new(c.app(), c.text(0), c.text(1), c.opt_text(2), c.opt_text(3));
  });
  r.bind("codex_stop", [](CommandCall& c) { return codex_stop(c.app(), c.text(0)); });
  r.bind("codex_remove", [](CommandCall& c) { return codex_remove(c.app(), c.text(0)); });
}

}  // namespace korvane
