// The application menu's items a page can do itself, for the browser host (it has
// no menu bar) and the palette: the Welcome Tour, the shortcut list, About, the
// update check and the usage-stats switch.
import { emit } from "../../shell/bridge";
import { invoke } from "../../shell/commands";
import type { MenuItem } from "../menus";

export type HelpItem = "welcome" | "shortcuts" | "about" | "updates" | "usage-stats";

export const HELP_TITLES: Record<HelpItem, string> = {
  welcome: "Welcome Tour",
  shortcuts: "Keyboard Shortcuts",
  about: "About Korvane",
  updates: "Check for Updates…",
  "usage-stats": "Share Anonymous Usage Stats",
};

/** What the usage switch says after a flip. */
export const usageText = (on: boolean) =>
  on ? "Anonymous usage stats are shared." : "Anonymous usage stats are no longer shared.";

/** Runs one item; the answer is a line to show the user, when there is one. */
export async function runHelpItem(item: HelpItem, openShortcuts: () => void): Promise<string | undefined> {
  switch (item) {
    case "welcome":
      // The same events the menu bar sends, so every window reacts as it does there.
      await emit("korvane://welcome", null);
      return undefined;
    case "about":
      await emit("korvane://about", null);
      return undefined;
    case "shortcuts":
      openShortcuts();
      return undefined;
    case "updates":
      // The check reports its outcome, a failure included, through its own events
      // (toasts, the banner): its answer would only say the failure a second time.
      await invoke("update_check").catch(() => {});
      return undefined;
    case "usage-stats":
      return usageText(await invoke("usage_sharing_toggle"));
  }
}

/** The help items as sidebar-menu entries; `sharing` marks the usage switch. */
export function helpMenuItems(
  openShortcuts: () => void,
  notify: (text: string) => void,
  sharing: boolean | null,
): MenuItem[] {
  const order: HelpItem[] = ["welcome", "shortcuts", "about", "updates", "usage-stats"];
  return order.map((item) => ({
    id: `help:${item}`,
    text: item === "usage-stats" && sharing !== null ? `${HELP_TITLES[item]}${sharing ? " ✓" : ""}` : HELP_TITLES[item],
    action: async () => {
      const said = await runHelpItem(item, openShortcuts);
      if (said) notify(said);
    },
  }));
}
