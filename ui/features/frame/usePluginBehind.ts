// The agents whose plugin is older than the installed one, and reloading them.
import type { AgentRow } from "../agents";
import { isPluginBehind, reloadNotice, reloadPlugin, usePluginChangedAt } from "../plugin";
import type { Notify } from "./notice";

export function usePluginBehind(rows: AgentRow[], notify: Notify) {
  const pluginChangedAt = usePluginChangedAt();
  const behind = rows.filter((r) => isPluginBehind(r, pluginChangedAt)).map((r) => r.id);
  const reload = (ids: string[]) =>
    reloadPlugin(ids).then(
      (n) => notify(reloadNotice(n)),
      (e) => notify(String(e), "error"),
    );
  return { behind, reload };
}
