// The developer probe of preview runs: whether a terminal keeps its screen when
// its pane switches tabs and the inspector folds, logged as "probe" lines.
import { useEffect } from "react";
import { invoke } from "../../shell/commands";
import { devEnvOnce } from "../../shell/devEnv";
import { terminalSnapshot } from "../terminal";

const log = (message: string) => invoke("frontend_log", { level: "probe", message }).catch(() => {});

export interface ProbeSteps {
  showTab: (tab: "main" | "conversation") => void;
  toggleInspector: () => void;
}

/** Runs the probe once per shown pane, in preview mode with `probe` set and the terminal attachable here. */
export function useTerminalProbe(agentId: string, here: boolean, steps: ProbeSteps): void {
  useEffect(() => {
    if (!here) return;
    const timers: ReturnType<typeof setTimeout>[] = [];
    let live = true;
    void devEnvOnce().then((env) => {
      if (!live || !env.preview || !env.probe) return;
      const at = (ms: number, fn: () => void) => timers.push(setTimeout(fn, ms));
      at(7000, () => log(`before ${JSON.stringify(terminalSnapshot(agentId))}`));
      at(7500, () => steps.showTab("conversation"));
      at(8500, () => steps.showTab("main"));
      at(9000, steps.toggleInspector);
      at(10000, steps.toggleInspector);
      at(12000, () => log(`after ${JSON.stringify(terminalSnapshot(agentId))}`));
    });
    return () => {
      live = false;
      timers.forEach(clearTimeout);
    };
    // The steps are the pane's own setters, fixed for its life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [agentId, here]);
}
