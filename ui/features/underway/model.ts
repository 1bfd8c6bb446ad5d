// The Underway card as the page reads it, and the panel's texts and choices.
import type { UnderwayCard } from "../../shell/contract.gen";

/** The card as the core sends it (underway_state and the korvane://underway event). */
export type UnderwayStatus = UnderwayCard;
export type UnderwaySettings = UnderwayCard["settings"];
export type StatusCheck = UnderwayCard["checks"][number];

export const FLOORS = [10, 15, 20, 25, 30, 40];
export const HOURS = [2, 4, 8, 12, 24, 0];
export const hoursLabel = (h: number) => (h === 0 ? "No limit" : `${h} h`);

export function warningText(s: Pick<UnderwaySettings, "batteryFloor" | "maxHours" | "onlyWhileWork">): string {
  return (
    `The computer keeps working inside your bag, so it warms up and uses battery. Keep it where air can reach it. ` +
    `Underway stops on its own at ${s.batteryFloor}% battery, if it runs too hot` +
    (s.maxHours > 0 ? `, after ${s.maxHours} h` : "") +
    (s.onlyWhileWork ? ", and lets the computer sleep once your agents are done" : "") +
    "."
  );
}

export const clock = (ms: number) => new Date(ms).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });

export function switchHint(s: UnderwayStatus): string {
  if (!s.settings.enabled) return "Keep agents working with the lid closed";
  return s.until === null ? "On" : `On until ${clock(s.until)}`;
}

export type CheckAction = "install" | "settings" | "setup" | "join" | "resume";

/** The one remedy a check row offers, if any. */
export function checkAction(c: StatusCheck, s: UnderwayStatus): { label: string; act: CheckAction } | null {
  if (c.id === "helper" && s.helper === "missing") return { label: "Install", act: "install" };
  if (c.id === "helper" && s.helper === "approval") return { label: "Open Settings", act: "settings" };
  if (c.id === "backup" && c.level !== "ok") return { label: "Set up", act: "setup" };
  if (c.id === "backup" && s.settings.backupSsid && s.net.hotspot === false) return { label: "Join now", act: "join" };
  if (c.id === "resume" && c.level !== "ok") return { label: "Turn on", act: "resume" };
  return null;
}

export function joinNote(s: UnderwayStatus): string | null {
  const a = s.net.backupAttempt;
  if (!a || a === "joined") return null;
  return a === "joining" ? `Joining ${s.settings.backupSsid || "the backup network"}…` : a;
}

/** Hotspot-looking names first, at most six. */
export function networkChips(names: readonly string[]): string[] {
  const phone = names.filter((n) => /iphone/i.test(n));
  return [...phone, ...names.filter((n) => !/iphone/i.test(n))].slice(0, 6);
}
