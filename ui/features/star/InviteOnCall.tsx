// The star invitation loads when it is first shown.
import { lazyView } from "../../shell/lazyView";
import { useStore } from "../../shell/store";
import type { StarStore } from "./store";

const StarInvite = lazyView(() => import("./StarInvite").then((m) => m.StarInvite));

export function InviteOnCall({ store }: { store: StarStore }) {
  const shown = useStore(store, (s) => s.shown);
  return shown ? <StarInvite store={store} /> : null;
}
