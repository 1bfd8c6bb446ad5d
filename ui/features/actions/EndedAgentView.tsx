// In place of the terminal for an agent that is not attached here: ended, or
// running somewhere else. It offers to bring it in, and resumes an agent that
// ended on its own once its pane shows it.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { classNames, formatAge } from "../../shell/format";
import { MarkdownView } from "../conversation";
import { HandoffDialog, handoffStart, type Handoff } from "../handoff";
import type { AgentRow } from "../agents";
import { closedByHand, endedFacts, knownName } from "./model";
import { reportFailure } from "../browserhost";

const AUTO_RESUME_MS = 1000;
// Each agent is resumed this way at most once per page.
const autoResumed = new Set<string>();

interface SessionExtras {
  tasks?: { subject?: string; activeForm?: string; status?: string }[];
  lastTool?: { name?: string; summary?: string };
}

interface Props {
  agent: AgentRow;
  now: number;
  handoff?: Handoff | null;
  request?: { waiting?: string } | null;
  autoResume: boolean;
  onElsewhere: () => void;
}

export function EndedAgentView({ agent: r, now, handoff, request, autoResume, onElsewhere }: Props) {
  const f = endedFacts(r, !!handoff);
  const [open, setOpen] = useState(false);
  const [startError, setStartError] = useState<string | null>(null);
  const start = (from?: "ended") =>
    handoffStart(r.id, knownName(r), r.cwd, from).catch((e: unknown) => setStartError(String(e)));

  // Why a session ended when Claude Code ended it (a lost gateway, say): its own words.
  const [lastWords, setLastWords] = useState<string | null>(null);
  const ended = r.status === "ended" && !r.codex;
  useEffect(() => {
    setLastWords(null);
    if (!ended) return;
    let live = true;
    invoke("agent_last_words", { sessionId: r.id }).then(
      (words) => live && setLastWords(words),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [ended, r.id]);

  const shouldAuto = autoResume && f.resumable && !autoResumed.has(r.id) && !closedByHand().includes(r.id);
  useEffect(() => {
    if (!shouldAuto) return;
    // The agent list this view reads can be a few seconds old: the core resumes
    // only a session it finds ended, never asking one that now runs in a
    // terminal to hand over.
    const t = setTimeout(() => {
      autoResumed.add(r.id);
      void start("ended");
    }, AUTO_RESUME_MS);
    return () => clearTimeout(t);
    // `start` reads the row at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shouldAuto, r.id]);

  // The dialog closes by itself when a hand-off it had seen goes away.
  const seen = useRef(false);
  useEffect(() => {
    if (handoff) seen.current = true;
    else if (seen.current) {
      seen.current = false;
      setOpen(false);
    }
  }, [handoff]);

  const moving = !!handoff && handoff.state !== "error" && handoff.state !== "expired";
  const main = () => {
    setStartError(null);
    if (!handoff || handoff.state === "error" || handoff.state === "expired") void start();
    setOpen(true);
  };
  const s = r.session as (AgentRow["session"] & SessionExtras) | undefined;
  const turn = r.status === "working" ? s?.turn : undefined;
  const button = "rounded-md px-3 py-1.5 text-sm";
  return (
    <div data-ended-view={r.id} className="h-full w-full place-self-stretch overflow-y-auto p-6 text-left">
      <div className="mx-auto max-w-xl space-y-5">
        <section className="rounded-xl border border-line bg-canvas p-5 shadow-sm">
          <h2 className="text-base font-semibold text-ink">
            {f.elsewhere || f.inEditor ? `Running in ${f.host}` : "Not running"}
          </h2>
          <p className="mt-1 text-sm text-ink-2">
            {f.inEditor
              ? `Follow it here and read its whole conversation; you'll know when it needs you. Keep working on it in ${f.host}: its panel there can't hand it over. Once you close its tab, you can resume it in Korvane.`
              : f.elsewhere
                ? "Follow it here and read its whole conversation. Bring it into Korvane to work on it here: it continues as the same conversation, and keeps running when you close Korvane."
                : "Resume this conversation in Korvane and pick up where it left off."}
          </p>
          {lastWords && (
            <p data-last-words className="mt-3 rounded-md bg-panel-2 px-3 py-2 text-sm whitespace-pre-wrap text-ink-2">
              <span className="font-semibold text-ink">Claude Code ended it: </span>
              {lastWords}
            </p>
          )}
          <div className="mt-4 flex flex-wrap justify-end gap-2">
            {f.elsewhere && !s?.host && (
              <button
                type="button"
                className={classNames(button, "border border-line")}
                onClick={() =>
                  invoke("open_in_terminal", { cwd: r.cwd }).catch(reportFailure("Could not open a terminal"))
                }
              >
                Open folder in Terminal
              </button>
            )}
            {f.resumable && (
              <button type="button" className={classNames(button, "border border-line")} onClick={onElsewhere}>
                Resume in Another Folder…
              </button>
            )}
            {!f.inEditor && (
              <button
                type="button"
                className={classNames(button, "bg-brand-500 font-semibold text-white")}
                onClick={main}
              >
                {moving ? "Moving into Korvane…" : f.elsewhere ? "Bring into Korvane" : "Resume in Korvane"}
              </button>
            )}
          </div>
        </section>
        {turn && (
          <section className="space-y-2">
            <h3 className="text-[11px] font-semibold tracking-wide text-ink-3 uppercase">
              Working · {formatAge(turn.startedAt, now)}
            </h3>
            {turn.prompt && <p className="text-sm text-ink">{turn.prompt}</p>}
            {!!s?.tasks?.length && (
              <ul className="space-y-0.5 text-[13px] text-ink-2">
                {s.tasks.map((t, i) => (
                  <li key={i} className={classNames(t.status === "completed" && "text-ink-3 line-through")}>
                    {t.status === "in_progress" ? (t.activeForm ?? t.subject) : t.subject}
                  </li>
                ))}
              </ul>
            )}
            {s?.lastTool?.name && (
              <p className="font-mono text-xs text-ink-3">
                {s.lastTool.name} · {s.lastTool.summary ?? ""}
              </p>
            )}
          </section>
        )}
        {s?.lastReply && (
          <section className="space-y-2">
            <h3 className="text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Last reply</h3>
            <MarkdownView className="text-sm text-ink-2">{s.lastReply}</MarkdownView>
          </section>
        )}
        {!s && (
          <p className="text-sm text-ink-3">
            No Korvane data for this session yet. It appears once the Korvane plugin runs in it.
          </p>
        )}
      </div>
      {open && (
        <HandoffDialog
          agent={r}
          handoff={handoff}
          waiting={request?.waiting}
          startError={startError}
          open={open}
          onClose={() => setOpen(false)}
        />
      )}
    </div>
  );
}
