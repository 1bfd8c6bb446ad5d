export {
  AgentTerminal,
  disposeTerminal,
  focusTerminal,
  setTerminalAway,
  setTerminalScale,
  terminalSnapshot,
  TerminalView,
  writeToTerminal,
} from "./lazy";
export { shellEscape } from "./quoting";
