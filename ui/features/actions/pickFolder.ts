import { hostCall } from "../../shell/bridge";

/**
 * The host's folder chooser. The browser host has none, so there the folder is
 * typed into the browser's own prompt.
 */
export async function pickFolder(title: string, defaultPath: string): Promise<string | null> {
  try {
    const v = await hostCall<string | null>("dialog_open", { directory: true, title, defaultPath });
    return typeof v === "string" && v ? v : null;
  } catch {
    const typed = window.prompt(title, defaultPath);
    return typed?.trim() || null;
  }
}
