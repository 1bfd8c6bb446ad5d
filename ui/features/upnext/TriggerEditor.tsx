// The once-or-repeat editor of a timed queue item.
import { classNames } from "../../shell/format";
import { scheduleSummary } from "./labels";
import type { Trigger } from "./rules";

const ALL_DAYS = [0, 1, 2, 3, 4, 5, 6];
const WEEKDAYS = [1, 2, 3, 4, 5];
const LETTERS = ["S", "M", "T", "W", "T", "F", "S"];
const LONG = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
const MONDAY_FIRST = [1, 2, 3, 4, 5, 6, 0];

export const defaultOneOff = (now: number) => {
  const d = new Date(now + 3_600_000);
  d.setMinutes(0, 0, 0);
  return d.getTime();
};

export const localInput = (ms: number) => {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
};

/** The day list after a click on `day`: toggled and sorted, never empty. */
export function toggleDay(days: readonly number[], day: number): number[] {
  if (days.includes(day)) return days.length > 1 ? days.filter((d) => d !== day) : [...days];
  return [...days, day].sort((a, b) => a - b);
}

export function TriggerEditor({ value, onChange }: { value: Trigger; onChange: (t: Trigger) => void }) {
  const repeat = value.kind === "schedule";
  const days = Array.isArray(value.days) ? (value.days as number[]) : WEEKDAYS;
  const time = typeof value.time === "string" ? value.time : "09:00";
  const choice = days.length === 7 ? "daily" : days.join(",") === "1,2,3,4,5" ? "weekdays" : "custom";
  const mode = (on: boolean) =>
    classNames("flex-1 rounded px-2 py-0.5", on ? "bg-canvas font-semibold text-ink shadow-sm" : "text-ink-3");
  return (
    <div className="space-y-2">
      <div className="flex gap-1 rounded-md bg-panel-2 p-0.5">
        <button
          type="button"
          className={mode(!repeat)}
          onClick={() =>
            onChange({ kind: "time", at: typeof value.at === "number" ? value.at : defaultOneOff(Date.now()) })
          }
        >
          Once
        </button>
        <button
          type="button"
          className={mode(repeat)}
          onClick={() => onChange({ kind: "schedule", time, days: Array.isArray(value.days) ? value.days : WEEKDAYS })}
        >
          Repeat
        </button>
      </div>
      {!repeat ? (
        <input
          type="datetime-local"
          aria-label="Run at"
          min={localInput(Date.now())}
          value={typeof value.at === "number" ? localInput(value.at) : ""}
          onChange={(e) => {
            const ms = new Date(e.target.value).getTime();
            if (!Number.isNaN(ms)) onChange({ kind: "time", at: ms });
          }}
          className="rounded border border-line bg-panel px-1.5 py-0.5 text-ink"
        />
      ) : (
        <>
          <div className="flex items-center gap-1.5">
            <select
              aria-label="Days"
              value={choice}
              onChange={(e) =>
                onChange({
                  ...value,
                  days: e.target.value === "daily" ? ALL_DAYS : e.target.value === "weekdays" ? WEEKDAYS : days,
                })
              }
              className="rounded border border-line bg-panel px-1 py-0.5 text-ink"
            >
              <option value="daily">Every day</option>
              <option value="weekdays">Weekdays</option>
              <option value="custom">Chosen days</option>
            </select>
            <span className="text-ink-3">at</span>
            <input
              type="time"
              aria-label="Time"
              value={time}
              onChange={(e) => e.target.value && onChange({ ...value, time: e.target.value })}
              className="rounded border border-line bg-panel px-1 py-0.5 text-ink"
            />
          </div>
          <div className="flex gap-1">
            {MONDAY_FIRST.map((d) => (
              <button
                key={d}
                type="button"
                title={LONG[d]}
                aria-pressed={days.includes(d)}
                onClick={() => onChange({ ...value, days: toggleDay(days, d) })}
                className={classNames(
                  "grid size-6 place-items-center rounded-full text-[11px]",
                  days.includes(d) ? "bg-brand-500 text-white" : "border border-line text-ink-3",
                )}
              >
                {LETTERS[d]}
              </button>
            ))}
          </div>
          <p className="text-ink-3">{scheduleSummary({ time, days })} · stays in the queue after each run</p>
        </>
      )}
    </div>
  );
}
