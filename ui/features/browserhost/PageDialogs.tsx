// Draws the page's own folder chooser and log view when something asks for them.
import { lazyView } from "../../shell/lazyView";
import { useStore } from "../../shell/store";
import { pageDialogs } from "./pageDialogs";

// Each loads when it is first asked for.
const FolderBrowser = lazyView(() => import("./FolderBrowser").then((m) => m.FolderBrowser));
const LogView = lazyView(() => import("./LogView").then((m) => m.LogView));

export function PageDialogs() {
  const { folder, log } = useStore(pageDialogs);
  return (
    <>
      {folder && <FolderBrowser key={folder.title + folder.start} ask={folder} />}
      {log && <LogView key={log} path={log} />}
    </>
  );
}
