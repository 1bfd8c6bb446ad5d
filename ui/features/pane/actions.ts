// The agent's own items, for the sidebar's popup menu and the pane header's
// "Session actions". Their confirmations and the resume flows belong to the
// agent actions; here each item runs its command and reports a failure.
import { invoke } from "../../shell/commands";
import { actionDropdown, agentMenuItems, type AgentActions } from "../actions";
import type { AgentRow } from "../agents";
import type { MenuItem } from "../menus";
import type { DropdownItem } from "../parts";
import { keysText } from "../shortcuts/table";

export interface ActionContext {
  onError: (text: string) => void;
  onNotice: (text: string) => void;
  /** The window's session actions, with their confirmations and notices. */
  actions?: AgentActions;
  /** The pane fills the agent's own window, where "Open in New Window" would open this one. */
  ownWindow?: boolean;
}

export function agentActions(r: AgentRow, ctx: ActionContext): DropdownItem[] {
  if (ctx.actions) return actionDropdown(r, ctx.actions).filter((i) => !(ctx.ownWindow && i.id === "float"));
  const fail = (e: unknown) => ctx.onError(String(e));
  const done = (t: string) => ctx.onNotice(`${r.name}: ${t}`);
  const running = !!r.cli || !!r.codex?.running;
  const notRunning = running ? {} : { disabledReason: "Not running." };
  const float: DropdownItem = {
    id: "float",
    label: "Open in New Window",
    run: () => void invoke("float_open", { sessionId: r.id, title: r.name }).catch(fail),
  };
  if (r.codex)
    return [
      float,
      { id: "stop", label: "Stop", ...notRunning, run: () => void invoke("codex_stop", { id: r.id }).catch(fail) },
      { id: "remove", label: "Remove from List", run: () => void invoke("codex_remove", { id: r.id }).catch(fail) },
    ];
  const items: DropdownItem[] = [];
  if (r.update)
    items.push({
      id: "restart",
      label: `Restart to Update (${r.update.to})`,
      run: () => void invoke("agent_restart", { sessionId: r.id }).catch(fail),
    });
  items.push(
    float,
    {
      id: "close",
      label: "Close",
      shortcut: keysText("close-agent"),
      ...notRunning,
      run: () => void invoke("agent_close", { sessionId: r.id }).then(done, fail),
    },
    {
      id: "force",
      label: "Force Quit…",
      danger: true,
      ...notRunning,
      run: () => void invoke("agent_force_quit", { sessionId: r.id }).then(done, fail),
    },
    {
      id: running ? "close-remove" : "remove",
      label: running ? "Close and Remove" : "Remove from List",
      run: () => void invoke("agent_remove", { sessionId: r.id }).catch(fail),
    },
  );
  return items;
}

/** The same items as a popup menu. */
export function agentMenu(r: AgentRow, ctx: ActionContext): MenuItem[] {
  if (ctx.actions) return agentMenuItems(r, ctx.actions);
  return agentActions(r, ctx).map((i) => ({
    id: i.id,
    text: i.label,
    enabled: !i.disabledReason,
    ...(i.shortcut ? { accelerator: i.shortcut } : {}),
    action: i.run,
  }));
}
