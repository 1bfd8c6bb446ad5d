import { useEffect, useState } from "react";
import { followStarDone } from "./store";

/** Whether the user is through with starring: true until the core says otherwise. */
export function useStarDone(): boolean {
  const [done, setDone] = useState(true);
  useEffect(() => followStarDone(setDone), []);
  return done;
}
