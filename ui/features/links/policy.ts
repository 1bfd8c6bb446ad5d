// Links from agent output open only for trusted hosts or after the user said so.
import { invoke } from "../../shell/commands";
import { hostCall, transportKind } from "../../shell/bridge";

export const TRUSTED_KEY = "korvane.trustedLinkHosts";
export const CLAUDE_PREFIX = "https://claude.ai/";
export const OPEN_LINK_EVENT = "korvane:open-link";

export function hostOf(url: string): string {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch {
    return "";
  }
}

export function trustedHosts(storage: Storage | undefined = globalThis.localStorage): string[] {
  try {
    const v = JSON.parse(storage?.getItem(TRUSTED_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((h): h is string => typeof h === "string") : [];
  } catch {
    return [];
  }
}

export function trustHost(host: string, storage: Storage | undefined = globalThis.localStorage): void {
  const next = [...new Set([...trustedHosts(storage), host.toLowerCase()])].sort();
  try {
    storage?.setItem(TRUSTED_KEY, JSON.stringify(next));
  } catch {
    // A full or refused storage keeps the list as it was.
  }
}

export function isTrusted(host: string, trusted: readonly string[]): boolean {
  return !!host && trusted.some((t) => host === t || host.endsWith(`.${t}`));
}

export function openWithSystem(url: string): Promise<unknown> {
  return hostCall("open_url", { url });
}

export async function openTrustedLink(url: string): Promise<void> {
  // In a browser the in-app browser window is a tab: the page opens it itself,
  // while the click still allows a new tab.
  if (url.startsWith(CLAUDE_PREFIX) && transportKind() !== "socket") {
    await invoke("browser_open", { url }).catch(() => openWithSystem(url).catch(() => {}));
    return;
  }
  if (/^https?:\/\//.test(url)) await openWithSystem(url).catch(() => {});
}

/** The entry for every link the user activates in agent output. */
export function openLink(url: string, target: EventTarget = window): void {
  const host = hostOf(url);
  if (!host) return;
  if (isTrusted(host, trustedHosts())) void openTrustedLink(url);
  else target.dispatchEvent(new CustomEvent(OPEN_LINK_EVENT, { detail: url }));
}
