// The developer and preview switches (the answer of `dev_env`), asked exactly
// once per page and shared by every reader in the window.
import { invoke } from "./commands";

/** The answer as read: a failed call gives only `preview`. */
export interface DevEnv {
  preview: boolean;
  select?: string | null;
  tab?: string | null;
  debugMenu?: string | null;
  view?: string | null;
  rail?: boolean;
  inspectorHidden?: boolean;
  attach?: boolean;
  probe?: boolean;
  tip?: string | null;
  shot?: boolean;
  sort?: string | null;
}

let once: Promise<DevEnv> | null = null;

/** The single pending answer of `dev_env`; a failure gives {preview: false}. */
export function devEnvOnce(): Promise<DevEnv> {
  return (once ??= invoke("dev_env").then(
    (env) => (env && typeof env === "object" ? env : { preview: false }),
    () => ({ preview: false }),
  ));
}

/** A switch counts as set when it is true or a non-empty text. */
export function isSet(value: unknown): boolean {
  return value === true || (typeof value === "string" && value.length > 0);
}
