// The Underway panel that opens from the pill, loaded with its first opening.
import { AlertTriangle, Check, X } from "lucide-react";
import { useState } from "react";
import { classNames } from "../../shell/format";
import { AnimatePresence, motion } from "../../shell/motion";
import { BackupForm } from "./BackupForm";
import {
  checkAction,
  FLOORS,
  HOURS,
  hoursLabel,
  joinNote,
  switchHint,
  warningText,
  type UnderwayStatus,
} from "./model";
import type { UnderwayStore } from "./store";

/** The panel under the pill, sliding in and out with `open`. */
export function UnderwayPopover({
  open,
  store,
  state,
}: {
  open: boolean;
  store: UnderwayStore;
  state: UnderwayStatus;
}) {
  return (
    <AnimatePresence>
      {open && (
        <motion.div
          role="dialog"
          aria-label="Underway"
          initial={{ opacity: 0, y: -4, scale: 0.98 }}
          animate={{ opacity: 1, y: 0, scale: 1 }}
          exit={{ opacity: 0, y: -4, scale: 0.98 }}
          transition={{ duration: 0.12 }}
          style={{ maxHeight: "calc(100vh - 80px)" }}
          className="absolute top-full right-0 z-40 mt-2 w-[360px] overflow-y-auto rounded-xl border border-line-strong bg-canvas p-4 text-left text-ink shadow-2xl"
        >
          <UnderwayPanel store={store} state={state} />
        </motion.div>
      )}
    </AnimatePresence>
  );
}

function Switch({ label, on, onChange }: { label: string; on: boolean; onChange: (v: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-label={label}
      aria-checked={on}
      onClick={() => onChange(!on)}
      className={classNames(
        "relative h-5 w-9 shrink-0 rounded-full transition-colors",
        on ? "bg-brand-500" : "bg-black/20 dark:bg-white/20",
      )}
    >
      <span
        className={classNames(
          "absolute top-0.5 size-4 rounded-full bg-white shadow transition-all",
          on ? "left-[18px]" : "left-0.5",
        )}
      />
    </button>
  );
}

function Row({ label, hint, children }: { label: string; hint?: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center gap-3 py-1.5">
      <div className="min-w-0 flex-1">
        <p className="text-[13px]">{label}</p>
        {hint && <p className="text-[12px] text-ink-3">{hint}</p>}
      </div>
      {children}
    </div>
  );
}

/** A list of numeric choices; a stored value outside them is offered too. */
function Choice(p: {
  label: string;
  value: number;
  options: readonly number[];
  text: (v: number) => string;
  onPick: (v: number) => void;
}) {
  const options = p.options.includes(p.value) ? p.options : [...p.options, p.value];
  return (
    <select
      aria-label={p.label}
      className="rounded-md border border-line-strong bg-canvas px-1.5 py-0.5 text-[12px]"
      value={p.value}
      onChange={(e) => p.onPick(Number(e.target.value))}
    >
      {options.map((v) => (
        <option key={v} value={v}>
          {p.text(v)}
        </option>
      ))}
    </select>
  );
}

const LEVEL_ICON: Record<string, React.ReactNode> = {
  ok: <Check size={14} className="text-green-600 dark:text-green-400" />,
  warn: <AlertTriangle size={14} className="text-amber-600 dark:text-amber-400" />,
};

export function UnderwayPanel({ store, state }: { store: UnderwayStore; state: UnderwayStatus }) {
  const [warning, setWarning] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [form, setForm] = useState(false);
  const s = state.settings;
  const run = (op: () => Promise<unknown>) => {
    setError(null);
    setBusy(true);
    op()
      .catch((e: unknown) => setError(String(e)))
      .finally(() => setBusy(false));
  };
  const set = (patch: Record<string, unknown>) => run(() => store.set(patch));
  const act = (a: NonNullable<ReturnType<typeof checkAction>>["act"]) => {
    if (a === "install" || a === "settings") run(() => store.helper(a));
    else if (a === "setup") setForm(true);
    else if (a === "join") run(() => store.join());
    else set({ autoResume: true });
  };
  const note = joinNote(state);
  const small = "rounded-md border border-line-strong px-2 py-0.5 text-[12px] text-ink-2 hover:bg-black/5";
  return (
    <div className={classNames(busy && "cursor-wait")}>
      <h2 className="text-[15px] font-semibold">{state.title}</h2>
      {state.detail && <p className="mt-0.5 text-[13px] text-ink-2">{state.detail}</p>}
      <div className="mt-2 border-t border-line pt-1">
        <Row label="Underway" hint={switchHint(state)}>
          <Switch
            label="Underway"
            on={s.enabled}
            onChange={(v) => (v && !s.acknowledged ? setWarning(true) : set({ enabled: v }))}
          />
        </Row>
      </div>
      {warning && (
        <div className="my-2 rounded-lg border border-amber-500/50 bg-amber-500/10 p-3 text-[13px]">
          <p className="font-semibold">Before you close the lid</p>
          <p className="mt-1 text-ink-2">{warningText(s)}</p>
          <div className="mt-2 flex gap-2">
            <button
              type="button"
              className="rounded-md bg-brand-500 px-2 py-0.5 text-[12px] font-semibold text-white"
              onClick={() => {
                setWarning(false);
                set({ enabled: true, acknowledged: true });
              }}
            >
              Turn on Underway
            </button>
            <button type="button" className={small} onClick={() => setWarning(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      <ul className="mt-1">
        {state.checks.map((c) => {
          const a = checkAction(c, state);
          return (
            <li key={c.id} data-check={c.id} className="flex items-center gap-2 py-1 text-[13px]">
              {LEVEL_ICON[c.level] ?? <X size={14} className="text-red-600 dark:text-red-400" />}
              <span className="flex-1">{c.label}</span>
              {a && (
                <button type="button" className={small} onClick={() => act(a.act)}>
                  {a.label}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {note && <p className="mt-1 text-[12px] text-ink-2">{note}</p>}
      {error && <p className="mt-1 text-[12px] text-red-600 dark:text-red-400">{error}</p>}
      <div className="mt-2 border-t border-line pt-1">
        <Row label="Only while agents have work" hint="Then the computer sleeps as usual">
          <Switch
            label="Only while agents have work"
            on={s.onlyWhileWork}
            onChange={(v) => set({ onlyWhileWork: v })}
          />
        </Row>
        <Row label="Resume after a network drop" hint="Agents a lost connection stopped carry on">
          <Switch label="Resume after a network drop" on={s.autoResume} onChange={(v) => set({ autoResume: v })} />
        </Row>
        <Row label="On battery, stop at">
          <Choice
            label="Battery floor"
            value={s.batteryFloor}
            options={FLOORS}
            text={(f) => `${f}%`}
            onPick={(v) => set({ batteryFloor: v })}
          />
        </Row>
        <Row label="Stop after">
          <Choice
            label="Time limit"
            value={s.maxHours}
            options={HOURS}
            text={hoursLabel}
            onPick={(v) => set({ maxHours: v })}
          />
        </Row>
        <Row label="Backup network" hint={s.backupSsid || (state.net.iphoneUsb ? "iPhone by cable" : "None")}>
          <button type="button" className={small} onClick={() => setForm(true)}>
            {s.backupSsid ? "Change" : "Set up"}
          </button>
        </Row>
        {form && (
          <BackupForm state={state} run={run} onSave={(n, p) => store.backup(n, p)} onClose={() => setForm(false)} />
        )}
        {state.helper === "ready" && (
          <button
            type="button"
            className="mt-2 text-[12px] text-ink-3 hover:text-ink hover:underline"
            onClick={() => run(() => store.helper("uninstall"))}
          >
            Remove the helper
          </button>
        )}
      </div>
    </div>
  );
}
