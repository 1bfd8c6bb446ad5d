export {
  formSlug,
  lastComponent,
  recentFolders,
  repoBusy,
  slugify,
  startArgs,
  startFrom,
  type FormAgent,
  type FormState,
  type StartKind,
} from "./form";
export { NewAgentDialog } from "./NewAgentDialog";
