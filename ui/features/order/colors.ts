// One colour per agent, the same wherever it is drawn: the colour of the
// user's project (space) that holds it, else its repository group's series colour.
import { seriesColor } from "../../shell/format";
import type { SidebarNode } from "./order";

export function agentColors(tree: readonly SidebarNode[]): Map<string, string> {
  const colors = new Map<string, string>();
  for (const node of tree) {
    if (node.kind === "space")
      for (const g of node.groups) for (const a of g.agents) colors.set(a.id, node.space.color);
    else {
      const color = seriesColor(node.group.label);
      for (const a of node.group.agents) colors.set(a.id, color);
    }
  }
  return colors;
}
