export { AgentArtifacts, ArtifactListItem, ArtifactPicker } from "./AgentArtifacts";
export { ArtifactBody, DiffView } from "./ArtifactBody";
export { ArtifactsView } from "./ArtifactsView";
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
