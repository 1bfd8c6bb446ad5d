// One suite's korvane (browser host) and Chromium on a fresh home: started before
// its tests, ended after them, so each suite runs alone as well as in its file.
import { after, before } from "node:test";
import { launchBrowser } from "./harness.mjs";
import { endFakeJobs, makeHome, startOn } from "./page_fixture.mjs";

/**
 * Registers the suite's start and end. `prepare(home)` fills the fresh home first
 * and may return korvane's environment. The members (home, korvane, browser) fill
 * in as the suite starts; a test that restarts korvane puts the new one in
 * `korvane`, which the end then quits. With KORVANE_KEEP set the home is kept
 * (and named) for a look after the run.
 */
export function pageSuite(prepare) {
  const suite = {};
  before(async () => {
    suite.home = makeHome();
    const env = await prepare?.(suite.home);
    suite.korvane = await startOn(suite.home, env);
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.korvane?.quit();
    if (suite.home) {
      endFakeJobs(suite.home);
      if (process.env.KORVANE_KEEP) console.log("kept", suite.home.tmp);
      else suite.home.remove();
    }
  });
  return suite;
}
