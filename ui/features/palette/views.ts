// The main window's views and what a palette pick goes to: read by the frame
// from the start, while the palette's own code loads on its first opening.
import type { HelpItem } from "../browserhost/helpItems";

export type View = "agents" | "queue" | "costs" | "artifacts";

export type PaletteTarget =
  | { kind: "window"; label: string }
  | { kind: "new-window" }
  | { kind: "agent"; id: string }
  | { kind: "view"; view: View }
  | { kind: "new-agent"; cwd?: string }
  | { kind: "shortcuts" }
  | { kind: "help"; item: HelpItem }
  | { kind: "full-screen" }
  | { kind: "artifact"; sessionId: string; artifactId: string };

export const VIEW_TITLES: Record<View, string> = {
  agents: "Agents",
  queue: "Up next",
  costs: "Costs",
  artifacts: "Artifacts",
};
