// The agent's own menu items, as the sidebar and the pane header offer them.
// Their confirmations and the resume flows belong to the agent actions; here
// each item runs its command and reports a failure.
import { invoke } from "../../shell/commands";
import type { AgentRow } from "../agents";
import type { MenuItem } from "../menus";

export interface ActionContext {
  onError: (text: string) => void;
  onNotice: (text: string) => void;
}

export function agentMenu(r: AgentRow, ctx: ActionContext): MenuItem[] {
  const fail = (e: unknown) => ctx.onError(String(e));
  const running = !!r.cli || !!r.codex?.running;
  if (r.codex)
    return [
      {
        id: "float",
        text: "Open in New Window",
        action: () => invoke("float_open", { sessionId: r.id, title: r.name }).catch(fail),
      },
      { id: "stop", text: "Stop", enabled: running, action: () => invoke("codex_stop", { id: r.id }).catch(fail) },
      { id: "remove", text: "Remove from List", action: () => invoke("codex_remove", { id: r.id }).catch(fail) },
    ];
  const items: MenuItem[] = [];
  if (r.update)
    items.push({
      id: "restart",
      text: `Restart to Update (${r.update.to})`,
      action: () => invoke("agent_restart", { sessionId: r.id }).catch(fail),
    });
  items.push(
    {
      id: "float",
      text: "Open in New Window",
      action: () => invoke("float_open", { sessionId: r.id, title: r.name }).catch(fail),
    },
    {
      id: "close",
      text: "Close",
      accelerator: "Ctrl+Shift+W",
      enabled: running,
      action: () => invoke("agent_close", { sessionId: r.id }).then((t) => ctx.onNotice(`${r.name}: ${t}`), fail),
    },
    {
      id: "force",
      text: "Force Quit…",
      enabled: running,
      action: () => invoke("agent_force_quit", { sessionId: r.id }).then((t) => ctx.onNotice(`${r.name}: ${t}`), fail),
    },
    {
      id: running ? "close-remove" : "remove",
      text: running ? "Close and Remove" : "Remove from List",
      action: () => invoke("agent_remove", { sessionId: r.id }).catch(fail),
    },
  );
  return items;
}
