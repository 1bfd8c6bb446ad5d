// Draws the page's own folder chooser and log view when something asks for them.
import { useStore } from "../../shell/store";
import { FolderBrowser } from "./FolderBrowser";
import { LogView } from "./LogView";
import { pageDialogs } from "./pageDialogs";

export function PageDialogs() {
  const { folder, log } = useStore(pageDialogs);
  return (
    <>
      {folder && <FolderBrowser key={folder.title + folder.start} ask={folder} />}
      {log && <LogView key={log} path={log} />}
    </>
  );
}
