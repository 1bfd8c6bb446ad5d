export { HostMenu } from "./HostMenu";
export {
  menuTrace,
  popupMenu,
  runPick,
  setMenuActions,
  setMenuErrorSink,
  startMenuRouting,
  toSpecs,
  traceMenus,
  type MenuItem,
} from "./menus";
export { menuSelfTest, useMenuSelfTest } from "./selfTest";
