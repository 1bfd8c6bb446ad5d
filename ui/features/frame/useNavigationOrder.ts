// The order the user walks the agents in: the sidebar's arrangement or recent
// activity, and each agent's number in it (the Ctrl+Shift+digit keys).
import { useMemo, useState } from "react";
import type { AgentRow } from "../agents";
import { readSort, recentOrder, writeSort, type SidebarSort } from "../sidebar";

export function useNavigationOrder(rows: AgentRow[], arranged: AgentRow[]) {
  const [sort, setSortState] = useState<SidebarSort>(() => readSort());
  const navigation = useMemo(() => (sort === "recent" ? recentOrder(rows) : arranged), [sort, rows, arranged]);
  const numbers = useMemo(() => new Map(navigation.map((r, i) => [r.id, i + 1])), [navigation]);
  const setSort = (mode: SidebarSort) => {
    setSortState(mode);
    writeSort(mode);
  };
  return { sort, setSort, navigation, numbers };
}
