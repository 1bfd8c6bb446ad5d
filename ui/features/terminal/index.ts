export { AgentTerminal } from "./AgentTerminal";
export { TerminalView } from "./TerminalView";
export {
  disposeTerminal,
  fitSoon,
  focusTerminal,
  setTerminalAway,
  setTerminalScale,
  terminalSnapshot,
  writeToTerminal,
} from "./registry";
export { shellEscape } from "./quoting";
