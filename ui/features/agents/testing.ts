// A row for tests of the features that read rows.
import type { AgentRow } from "./rows";

export function makeRow(id: string, status: AgentRow["status"] = "idle", extra: Partial<AgentRow> = {}): AgentRow {
  return {
    id,
    name: id,
    project: "p",
    cwd: "/",
    attachable: false,
    live: true,
    status,
    session: { sessionId: id, cwd: "/" },
    ...extra,
  };
}
