export * from "./views";
export * from "./hits";
// Drawn at once: what is typed right after the shortcut must land in its field.
export { CommandPalette } from "./CommandPalette";
export type { PaletteSources } from "./PaletteResults";
