// The menu self-test of the `debugMenu` developer switch: fires the listed menu
// ids through the core, as if each had been picked, and traces what happened.
import { useEffect, useRef } from "react";
import { invoke } from "../../shell/commands";
import { devEnvOnce } from "../../shell/devEnv";
import { menuTrace, setMenuActions, setMenuErrorSink, traceMenus, type MenuItem } from "./menus";

export interface SelfTestRow {
  id: string;
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Fires each comma-separated id of `list` in order; agent ids name their row by their last ':' part. */
export async function menuSelfTest<R extends SelfTestRow>(
  list: string,
  rows: readonly R[],
  itemsFor: (row: R) => MenuItem[],
  gap = 1500,
): Promise<void> {
  traceMenus();
  setMenuErrorSink(menuTrace);
  menuTrace(`debug menu: ${rows.length} agents, firing ${list}`);
  for (const id of list.split(",").filter(Boolean)) {
    if (id.startsWith("help:")) {
      await invoke("debug_menu_event", { id }).catch((e) => menuTrace(`menu error: ${String(e)}`));
      continue;
    }
    const agent = id.slice(id.lastIndexOf(":") + 1);
    const row = rows.find((r) => r.id === agent);
    if (!row) {
      menuTrace(`debug menu: no agent ${agent}`);
      continue;
    }
    setMenuActions(itemsFor(row));
    await invoke("debug_menu_event", { id }).then(
      () => menuTrace(`fired ${id}`),
      (e) => menuTrace(`fire failed ${id}: ${String(e)}`),
    );
    await pause(gap);
  }
}

/** Runs the self-test once per page, when the switch is set and the agents are ready. */
export function useMenuSelfTest<R extends SelfTestRow>(
  ready: boolean,
  rows: readonly R[],
  itemsFor: (row: R) => MenuItem[],
): void {
  const started = useRef(false);
  const latest = useRef({ rows, itemsFor });
  latest.current = { rows, itemsFor };
  useEffect(() => {
    if (!ready || started.current) return;
    started.current = true;
    void devEnvOnce().then((env) => {
      if (typeof env.debugMenu === "string" && env.debugMenu)
        void menuSelfTest(env.debugMenu, latest.current.rows, latest.current.itemsFor);
    });
  }, [ready]);
}
