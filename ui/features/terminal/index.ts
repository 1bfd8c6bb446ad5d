export { AgentTerminal, disposeTerminal, setTerminalAway, TerminalView, writeToTerminal } from "./lazy";
export { shellQuote } from "./quoting";
