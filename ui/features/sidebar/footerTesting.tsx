// The sidebar footer as its tests draw it: no limits, an installed and current
// plugin, and handlers that do nothing.
import { render } from "@testing-library/react";
import { SidebarFooter } from "./Footer";

export function renderQuietFooter() {
  const noop = () => {};
  return render(
    <SidebarFooter
      rateLimits={[]}
      now={0}
      pluginBehind={{ count: 0, reload: noop }}
      unplugged={{ installed: true, count: 0, open: noop }}
      onCosts={noop}
      onShortcuts={noop}
    />,
  );
}
