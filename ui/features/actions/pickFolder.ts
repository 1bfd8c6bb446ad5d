import { hostCall, transportKind } from "../../shell/bridge";
import { pickFolderInPage } from "../browserhost";

/**
 * The host's folder chooser. A browser tab has none: there the page draws its
 * own, which also takes a typed path.
 */
export async function pickFolder(title: string, defaultPath: string): Promise<string | null> {
  if (transportKind() === "socket") return pickFolderInPage(title, defaultPath);
  try {
    const v = await hostCall<string | null>("dialog_open", { directory: true, title, defaultPath });
    return typeof v === "string" && v ? v : null;
  } catch {
    return pickFolderInPage(title, defaultPath);
  }
}
