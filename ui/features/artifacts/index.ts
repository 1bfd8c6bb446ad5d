export { AgentArtifacts } from "./AgentArtifacts";
export { ArtifactBody, DiffView } from "./ArtifactBody";
export {
  ARTIFACT_POLICY,
  artifactKey,
  byNewest,
  isUnseen,
  latestVersion,
  readSeen,
  seenFrom,
  unseenCounts,
  withPolicy,
  type Artifact,
  type ArtifactVersion,
} from "./model";
