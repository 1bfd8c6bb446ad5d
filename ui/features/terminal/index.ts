export {
  AgentTerminal,
  disposeTerminal,
  focusTerminal,
  setTerminalAway,
  terminalSnapshot,
  TerminalView,
  writeToTerminal,
} from "./lazy";
export { shellQuote } from "./quoting";
