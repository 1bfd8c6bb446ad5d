// Whether a session runs older plugin files than the ones installed now.
import { invoke } from "../../shell/commands";

export const PLUGIN_INSTALL_COMMANDS = ["/plugin marketplace add Korvane/korvane", "/plugin install korvane@korvane"];

const SLACK_MS = 2000;

export interface PluginAgent {
  cli?: unknown;
  session?: { status?: string; plugin?: { loadedAt?: number } | null } | null;
}

export function isPluginBehind(agent: PluginAgent, changedAt: number | null | undefined): boolean {
  if (!changedAt || !agent.cli || !agent.session || agent.session.status === "ended") return false;
  const loaded = agent.session.plugin?.loadedAt;
  return typeof loaded !== "number" || loaded < changedAt - SLACK_MS;
}

export function reloadNotice(n: number): string {
  return n === 1
    ? "Reloading the plugin: the session does it as soon as it is idle."
    : `Reloading the plugin in ${n} sessions, each as soon as it is idle.`;
}

export function staleBoxText(n: number): string {
  return `${n === 1 ? "1 session runs" : `${n} sessions run`} an older Korvane plugin`;
}

export function reloadPlugin(sessionIds: string[]): Promise<number> {
  return invoke("plugin_reload", { sessionIds });
}
