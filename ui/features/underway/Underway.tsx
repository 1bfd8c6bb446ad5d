import { useEffect, useState, type ReactNode } from "react";
import { createUnderwayStore, UnderwayContext } from "./store";

/** Set up once per window root that shows the pill (main and view windows). */
export function UnderwayProvider({ children }: { children: ReactNode }) {
  const [store] = useState(createUnderwayStore);
  useEffect(() => store.start(), [store]);
  return <UnderwayContext.Provider value={store}>{children}</UnderwayContext.Provider>;
}
