// Header pieces that tell where and how the agent runs: the host chip of a
// session running elsewhere, the closing badge and the context chip.
import { Info } from "lucide-react";
import { contextPercent } from "../../shell/format";
import type { AgentRequest } from "../../shell/types";
import type { AgentRow } from "../agents";
import { Chip, hostPlace, isEditorHost, Meter } from "../parts";

/** Live, not attachable here, not unplugged and not ended: it runs in another program. */
export function runsElsewhere(r: AgentRow): boolean {
  return r.live && !r.attachable && !r.unplugged && r.status !== "ended";
}

export function hostChipTip(r: AgentRow): string {
  const host = hostPlace(r);
  if (host && isEditorHost(r)) return `Running in the ${host} panel. Follow it here; keep working on it in ${host}.`;
  return `Running in ${host ?? "a terminal window"}. Bring it into Korvane to work on it here.`;
}

export function HostChip({ agent: r }: { agent: AgentRow }) {
  if (!runsElsewhere(r)) return null;
  return (
    <Chip title={hostChipTip(r)}>
      In {hostPlace(r) ?? "Terminal"}
      <Info size={11} aria-label={hostChipTip(r)} className="text-ink-3" />
    </Chip>
  );
}

/**
 * The badge of a close asked from this page: what a session asked to leave after
 * its turn still waits for, else "Closing…" while a stopped job ends.
 */
export function closingText(request: AgentRequest | undefined): string {
  if (!request || request.servedAt || request.action === "handoff") return "Closing…";
  return request.waiting ? `closing when done · waiting: ${request.waiting}` : "closing after this turn…";
}

/** The context reading, or null right after a compaction (the record holds no reading yet). */
export function contextReading(r: AgentRow): number | null | undefined {
  const ctx = r.session?.context;
  if (!ctx || typeof ctx !== "object") return undefined;
  return contextPercent(ctx) ?? null;
}

export function contextTip(reading: number | null): string {
  return reading === null
    ? "Context: compact, inspect or clear\nJust compacted: the size shows again after the next reply."
    : `Context: compact, inspect or clear\n${Math.round(reading)}% of the usable context; Claude auto-compacts at 100%.`;
}

export function ContextChipFace({ reading, onClick }: { reading: number | null; onClick?: () => void }) {
  return (
    <Chip title={contextTip(reading)} onClick={onClick}>
      Context{" "}
      {reading === null ? (
        "—"
      ) : (
        <>
          <Meter value={reading} /> {Math.round(reading)}%
        </>
      )}
    </Chip>
  );
}
