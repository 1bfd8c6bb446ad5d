// The views the sidebar and the rail list above the agents, and what the main area shows.
import { Coins, ListTodo, Map as MapIcon, Sparkles } from "lucide-react";
import type { View } from "../palette";

export type MainView = { kind: "agent"; id: string } | { kind: View };

export const VIEWS: { kind: View; label: string; key: string; icon: typeof MapIcon }[] = [
  { kind: "agents", label: "Agents", key: "E", icon: MapIcon },
  { kind: "queue", label: "Up next", key: "J", icon: ListTodo },
  { kind: "costs", label: "Costs", key: "U", icon: Coins },
  { kind: "artifacts", label: "Artifacts", key: "G", icon: Sparkles },
];
