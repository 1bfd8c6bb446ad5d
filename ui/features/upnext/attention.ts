// While an agent's side column (which holds its Up next block) is hidden, sends
// that arrive meanwhile mark the column's toggle, so they are not missed.
import { useState } from "react";
import { sentEntries, type QueueView } from "./labels";

/** True while `hidden` holds and the sent log has another number of entries than when the column was hidden. */
export function useSentAttention(entry: QueueView | undefined, hidden: boolean): boolean {
  const count = sentEntries(entry).length;
  const [since, setSince] = useState<number | null>(hidden ? count : null);
  // The count is taken when the column is hidden and dropped when it is shown.
  if (hidden && since === null) setSince(count);
  if (!hidden && since !== null) setSince(null);
  return hidden && since !== null && count !== since;
}
