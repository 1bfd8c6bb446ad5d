export { ConnectionGate, DISCONNECTED_TEXT, useConnection } from "./ConnectionGate";
export { helpMenuItems, HELP_TITLES, runHelpItem, type HelpItem } from "./helpItems";
export { keyboardLockOffered, toggleFullScreen } from "./fullScreen";
export { PageDialogs } from "./PageDialogs";
export { closeLog, pickFolderInPage, reportFailure, showLog } from "./pageDialogs";
export { installUnloadGuard, workAtStake } from "./unloadGuard";
export { useBrowserHost } from "./useBrowserHost";
