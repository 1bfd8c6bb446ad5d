export * from "./hits";
import { lazyView } from "../../shell/lazyView";

/** The palette loads when it first opens. */
export const CommandPalette = lazyView(() => import("./CommandPalette").then((m) => m.CommandPalette));
