// A run action's terminal: the page's terminal view, so typed input reaches the
// process and colours and progress lines show as a terminal draws them.
import { TerminalView } from "../terminal";

export interface TerminalProps {
  agentKey: string;
  argv: string[];
  cwd: string;
  env?: [string, string][];
  className?: string;
}

export function RunTerminal(p: TerminalProps) {
  return (
    <TerminalView
      agentKey={p.agentKey}
      argv={p.argv}
      cwd={p.cwd}
      env={p.env}
      className={p.className}
      endNote="The command ended."
    />
  );
}
