// The About box loads on its first opening: until then only its calls are
// listened for here.
import { useEffect, useState } from "react";
import { devEnvOnce } from "../../shell/devEnv";
import { lazyView } from "../../shell/lazyView";
import { useEvent } from "../../shell/useEvent";
import type { UpdateStore } from "./store";

const AboutBox = lazyView(() => import("./AboutBox").then((m) => m.AboutBox));

export function AboutOnCall({ store }: { store: UpdateStore }) {
  const [called, setCalled] = useState(false);
  useEvent("korvane://about", () => setCalled(true));
  // The `view` developer switch "about" opens it at start.
  useEffect(() => void devEnvOnce().then((env) => env.view === "about" && setCalled(true)), []);
  return called ? <AboutBox store={store} shownAtStart /> : null;
}
