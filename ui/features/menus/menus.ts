// Context menus: the page describes the items, the core shows them, and the
// picked id comes back as `korvane://menu` to the window that opened the menu.
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import type { MenuSpec } from "../../shell/types";

export type MenuItem =
  { separator: true } | { id: string; text: string; enabled?: boolean; accelerator?: string; action: () => unknown };

let actions = new Map<string, () => unknown>();
let sink: (text: string) => void = (text) => console.error(text);
let tracing = false;

export function toSpecs(items: readonly MenuItem[]): MenuSpec[] {
  return items.map((i) => {
    if ("separator" in i) return { separator: true };
    const spec: MenuSpec = { id: i.id, text: i.text, enabled: i.enabled !== false };
    if (i.accelerator) spec.accelerator = i.accelerator;
    return spec;
  });
}

export function setMenuActions(items: readonly MenuItem[]): void {
  actions = new Map();
  for (const i of items) if (!("separator" in i)) actions.set(i.id, i.action);
}

export function setMenuErrorSink(next: (text: string) => void): void {
  sink = next;
}

export function traceMenus(): void {
  tracing = true;
}

export function menuTrace(text: string): void {
  invoke("frontend_log", { level: "trace", message: text }).catch(() => {});
}

export async function popupMenu(items: readonly MenuItem[]): Promise<void> {
  setMenuActions(items);
  try {
    await invoke("popup_menu", { items: toSpecs(items) });
  } catch (e) {
    sink(`Could not open the menu: ${String(e)}`);
  }
}

export async function runPick(id: string): Promise<void> {
  const action = actions.get(id);
  if (tracing) menuTrace(`menu event ${id} → ${action ? "action" : "no action"}`);
  if (!action) {
    sink(`Menu item “${id}” has no action.`);
    return;
  }
  try {
    await action();
  } catch (e) {
    console.error(e);
    sink(`That action failed: ${e instanceof Error ? e.message : String(e)}`);
  }
}

/** Routes this window's picks from the page's start. */
export function startMenuRouting(): () => void {
  return listen("korvane://menu", (id) => void runPick(String(id)));
}
