export * from "./hits";
export { CommandPalette } from "./CommandPalette";
