import { lazyView } from "../../shell/lazyView";

export { AgentArtifacts, ArtifactListItem, ArtifactPicker } from "./AgentArtifacts";
export { ArtifactBody, DiffView } from "./ArtifactBody";
/** The artifacts view loads when it is first shown. */
export const ArtifactsView = lazyView(() => import("./ArtifactsView").then((m) => m.ArtifactsView));
export { ArtifactImage, ArtifactViewer, KindIcon } from "./ArtifactViewer";
export {
  artifactKey,
  byNewest,
  isUnseen,
  latestVersion,
  readSeen,
  seenFrom,
  unseenCounts,
  versionUrl,
  type Artifact,
  type ArtifactVersion,
} from "./model";
export {
  ArtifactFocusContext,
  ArtifactSeenContext,
  useArtifactSeen,
  type ArtifactFocusRequest,
  type ArtifactSeen,
} from "./seen";
export { artifactNotice, grownArtifacts, openArtifactIn, useArtifactNotices } from "./notices";
