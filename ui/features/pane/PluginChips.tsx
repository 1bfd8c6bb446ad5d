// The header chips about the plugin's state in a session and its remote
// control: why its status may be out of date, and the command that mends it.
import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { shellWord } from "../../shell/format";
import type { AgentRow } from "../agents";
import { Chip, remoteState } from "../parts";

export interface PluginChipProps {
  agent: AgentRow;
  pluginBehind?: { reload: () => void };
  fill: (text: string) => Promise<unknown>;
  copy: (text: string) => void;
}

/** Whether Claude Code trusts the folder; asked only while the plugin is down. A failure counts as unknown. */
function useFolderTrusted(cwd: string, ask: boolean): boolean | null {
  const [trusted, setTrusted] = useState<boolean | null>(null);
  useEffect(() => {
    if (!ask) return;
    let live = true;
    invoke("folder_trusted", { cwd }).then(
      (t) => live && setTrusted(t),
      () => live && setTrusted(null),
    );
    return () => {
      live = false;
    };
  }, [cwd, ask]);
  return ask ? trusted : null;
}

export function remoteTooltip(clients: number, on: boolean): string {
  const state = !on
    ? "Remote Control off"
    : clients > 0
      ? `Remote Control on — ${clients} ${clients === 1 ? "device" : "devices"} connected`
      : "Remote Control on — no device connected";
  return `${state}\nClick to type /remote-control, so the session can be continued from a phone or from Claude's web application.`;
}

export function PluginChips({ agent: r, pluginBehind, fill, copy }: PluginChipProps) {
  const down = !!r.pluginDown;
  const trusted = useFolderTrusted(r.cwd, down);
  const remote = remoteState(r.session);
  return (
    <>
      {down &&
        (trusted === false ? (
          <Chip
            title={`Claude Code doesn't trust ${r.cwd}, so it runs no plugins there and this session's status is out of date. Click to copy the fix: run it in a terminal, accept the trust prompt (its default is “No, exit”), quit, then restart this agent.`}
            onClick={() => copy(`cd ${shellWord(r.cwd)} && claude`)}
          >
            Folder not trusted · Fix
          </Chip>
        ) : (
          <Chip
            title="Korvane's plugin did not load when this session last started, so its context and status here are out of date. Reload types /reload-plugins in its terminal: press Return to run it."
            onClick={() => void fill("/reload-plugins")}
          >
            Plugin not running · Reload
          </Chip>
        ))}
      {pluginBehind && (
        <Chip
          title="This session runs an older Korvane plugin. Reload runs /reload-plugins in it as soon as it is idle."
          onClick={pluginBehind.reload}
        >
          Plugin outdated · Reload
        </Chip>
      )}
      {remote.kind !== "hidden" && (
        <Chip
          active={remote.kind !== "off"}
          title={remoteTooltip(remote.kind === "connected" ? remote.clients : 0, remote.kind !== "off")}
          onClick={() => void fill("/remote-control")}
        >
          {remote.kind === "connected" ? `RC · ${remote.clients}` : "RC"}
        </Chip>
      )}
    </>
  );
}
