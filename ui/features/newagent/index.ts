export {
  formSlug,
  isNotTrustedError,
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
