export {
  AgentTerminal,
  disposeTerminal,
  focusTerminal,
  setTerminalAway,
  terminalSnapshot,
  TerminalView,
  writeToTerminal,
} from "./lazy";
export { shellEscape } from "./quoting";
