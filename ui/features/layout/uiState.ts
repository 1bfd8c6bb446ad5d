// The window's layout record and its operations. Unknown fields are kept and
// written back unchanged.
import type { PaneSplit } from "./split";

export interface UiState {
  leftCollapsed?: boolean;
  rightCollapsed?: boolean;
  focusRestore?: { leftCollapsed: boolean; rightCollapsed: boolean };
  onboarded?: boolean;
  blockCollapsed?: Record<string, boolean>;
  blockOrder?: string[];
  densePanes?: boolean;
  split?: PaneSplit;
  textScale?: number;
  /** The agent last shown in the main window, shown again at the next start. */
  selected?: string;
  [extra: string]: unknown;
}

export const START_STATE: UiState = { leftCollapsed: false, rightCollapsed: false };

export type UiOp = (s: UiState) => UiState;

const without = (s: UiState, ...keys: (keyof UiState)[]): UiState => {
  const next = { ...s };
  for (const k of keys) delete next[k];
  return next;
};

export const ops = {
  setOnboarded: (): UiOp => (s) => ({ ...s, onboarded: true }),
  toggleLeft: (): UiOp => (s) => without({ ...s, leftCollapsed: !s.leftCollapsed }, "focusRestore"),
  toggleRight: (): UiOp => (s) => without({ ...s, rightCollapsed: !s.rightCollapsed }, "focusRestore"),
  setBlockCollapsed:
    (id: string, collapsed: boolean): UiOp =>
    (s) => ({ ...s, blockCollapsed: { ...s.blockCollapsed, [id]: collapsed } }),
  setBlockOrder:
    (order: string[]): UiOp =>
    (s) => ({ ...s, blockOrder: order }),
  resetLayout: (): UiOp => (s) => without(s, "blockOrder", "blockCollapsed"),
  toggleDensePanes: (): UiOp => (s) => ({ ...s, densePanes: !s.densePanes }),
  setSplit:
    (fn: (split: PaneSplit | undefined) => PaneSplit | undefined): UiOp =>
    (s) => {
      const split = fn(s.split);
      return split === undefined ? without(s, "split") : { ...s, split };
    },
  stepText:
    (step: -1 | 0 | 1): UiOp =>
    (s) => ({
      ...s,
      textScale: step === 0 ? 1 : Math.round(Math.min(1.6, Math.max(0.8, (s.textScale ?? 1) + step * 0.1)) * 10) / 10,
    }),
  toggleFocus: (): UiOp => (s) =>
    s.focusRestore
      ? without({ ...s, ...s.focusRestore }, "focusRestore")
      : {
          ...s,
          focusRestore: { leftCollapsed: !!s.leftCollapsed, rightCollapsed: !!s.rightCollapsed },
          leftCollapsed: true,
          rightCollapsed: true,
        },
};

export interface ArtifactFocus {
  sessionId: string;
  key: string;
  at: number;
  version?: number;
}

/** A `korvane://focus` payload, accepted once, fresh and newer than the last one. */
export function parseFocusRequest(payload: unknown, lastAt: number, now: number): ArtifactFocus | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (p.kind !== "artifact") return null;
  if (typeof p.sessionId !== "string" || !p.sessionId || typeof p.artifactId !== "string" || !p.artifactId) return null;
  if (typeof p.at !== "number" || p.at <= lastAt || now - p.at > 10_000) return null;
  const focus: ArtifactFocus = { sessionId: p.sessionId, key: `${p.sessionId}/${p.artifactId}`, at: p.at };
  if (typeof p.version === "number" && p.version > 0) focus.version = p.version;
  return focus;
}
