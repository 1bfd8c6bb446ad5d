// The session actions as the pane's menu and as the native context menu.
import type { MenuItem } from "../menus";
import type { DropdownItem } from "../parts";
import { actionAgent, agentActionItems, CODEX_DESCRIPTIONS, DESCRIPTIONS, type ActionRow } from "./model";
import type { AgentActions } from "./useAgentActions";

const RUN: Record<string, keyof AgentActions> = {
  restart: "restart",
  float: "float",
  close: "close",
  force: "force",
  rename: "rename",
  resume: "resume",
  "resume-elsewhere": "resumeElsewhere",
  "close-remove": "closeAndRemove",
  remove: "remove",
};

/** The pane menu's items with their descriptions and what each runs. */
export function actionDropdown(r: ActionRow, actions: AgentActions): DropdownItem[] {
  const texts = r.codex ? CODEX_DESCRIPTIONS : DESCRIPTIONS;
  return agentActionItems(actionAgent(r)).map((i) => ({
    ...i,
    description: texts[i.id],
    run: () => actions[RUN[i.id]](r),
  }));
}

/** The native context menu of an agent, with ids "agent:<action>:<id>". */
export function agentMenuItems(r: ActionRow, actions: AgentActions, extra: MenuItem[] = []): MenuItem[] {
  const a = actionAgent(r);
  const item = (action: string, text: string, enabled = true, accelerator?: string): MenuItem => ({
    id: `agent:${action}:${r.id}`,
    text,
    enabled,
    ...(accelerator ? { accelerator } : {}),
    action: () => actions[RUN[action]](r),
  });
  const sep: MenuItem = { separator: true };
  let list: MenuItem[];
  if (r.codex)
    list = [
      item("float", "Open in New Window"),
      item("close", "Stop", r.codex.running),
      item("remove", "Remove from List"),
    ];
  else {
    const blocked = a.live && !a.ended && !a.canRename;
    list = [
      ...(r.update ? [item("restart", `Restart to Update (${r.update.to})…`), sep] : []),
      item("float", "Open in New Window"),
      sep,
      item("close", "Close", a.live, "CmdOrCtrl+W"),
      item("force", "Force Quit…", a.live),
      sep,
      ...(a.canRename
        ? [item("rename", "Rename…")]
        : blocked
          ? [item("rename", "Rename… — /reload-plugins in it first", false)]
          : []),
      item("resume", "Resume in Korvane", !a.live),
      item("resume-elsewhere", "Resume in Another Folder…", !a.live),
      ...(a.live
        ? [item("remove", "Remove from List — close it first", false), item("close-remove", "Close and Remove")]
        : [item("remove", "Remove from List")]),
    ];
  }
  if (extra.length) list.push(sep, ...extra.map((e, i) => ("separator" in e ? e : { ...e, id: `extra:${i}` })));
  return list;
}
