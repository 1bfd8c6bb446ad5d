export * from "./table";
export { ShortcutsDialog } from "./ShortcutsDialog";
