// Failed saves and background writes are never shown, but always leave a line
// in the core's log.
import { invoke } from "./commands";

export function logFailure(what: string, error: unknown): void {
  const text = error instanceof Error ? error.message : String(error);
  invoke("frontend_log", { level: "error", message: `${what}: ${text}` }).catch(() => {});
}
