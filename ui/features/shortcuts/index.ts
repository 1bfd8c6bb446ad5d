export * from "./table";
import { lazyView } from "../../shell/lazyView";

/** The dialog loads when it first opens. */
export const ShortcutsDialog = lazyView(() => import("./ShortcutsDialog").then((m) => m.ShortcutsDialog));
