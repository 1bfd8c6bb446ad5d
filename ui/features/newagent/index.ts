import { lazyView } from "../../shell/lazyView";

export {
  formSlug,
  recentFolders,
  repoBusy,
  slugify,
  startArgs,
  startFrom,
  type FormAgent,
  type FormState,
  type StartKind,
} from "./form";
/** The dialog loads when it first opens. */
export const NewAgentDialog = lazyView(() => import("./NewAgentDialog").then((m) => m.NewAgentDialog));
