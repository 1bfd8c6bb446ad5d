import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { PLUGIN_INSTALL_COMMANDS } from "./freshness";

export function CopyableCommand({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <div className="flex items-center gap-2 rounded-md bg-panel-2 px-2 py-1">
      <code className="min-w-0 flex-1 truncate font-mono text-xs">{text}</code>
      <button
        type="button"
        aria-label={`Copy ${text}`}
        className="text-xs text-brand-600 dark:text-brand-300"
        onClick={() =>
          invoke("copy_text", { text }).then(
            () => {
              setCopied(true);
              setTimeout(() => setCopied(false), 1500);
            },
            () => {},
          )
        }
      >
        {copied ? "Copied" : "Copy"}
      </button>
    </div>
  );
}

export function useClaudeAvailable(): boolean | null {
  const [available, setAvailable] = useState<boolean | null>(null);
  useEffect(() => {
    invoke("claude_available").then(setAvailable, () => {});
  }, []);
  return available;
}

export function InstallPluginButton() {
  const [state, setState] = useState<"idle" | "busy" | "done" | { error: string }>("idle");
  return (
    <div>
      <button
        type="button"
        disabled={state === "busy" || state === "done"}
        className="rounded-md bg-brand-500 px-3 py-1 text-sm text-white disabled:opacity-60"
        onClick={() => {
          setState("busy");
          invoke("install_plugin").then(
            () => setState("done"),
            (e: unknown) => setState({ error: String(e) }),
          );
        }}
      >
        {state === "busy" ? "Installing…" : state === "done" ? "Installed" : "Install the plugin"}
      </button>
      {typeof state === "object" && <p className="mt-1 text-xs text-red-400">{state.error}</p>}
    </div>
  );
}

export function PluginInstallPanel({ installed, className }: { installed: boolean; className?: string }) {
  const available = useClaudeAvailable();
  return (
    <div className={`space-y-2 text-sm ${className ?? ""}`}>
      {!installed && (
        <>
          {available === true && <InstallPluginButton />}
          <p>{available === true ? "Or run these" : "Run these"} in any Claude Code session in a terminal:</p>
          {PLUGIN_INSTALL_COMMANDS.map((c) => (
            <CopyableCommand key={c} text={c} />
          ))}
          <p className="text-xs text-ink-3">
            In the VS Code extension, /plugin isn't available: type /plugins and add Korvane/korvane in Marketplaces, or{" "}
            <button
              type="button"
              className="text-brand-500 underline"
              onClick={() => invoke("open_vscode_plugin_install").catch(() => {})}
            >
              open it in VS Code
            </button>
            .
          </p>
        </>
      )}
      <p>
        {installed
          ? "The plugin is installed. Sessions that were already open load it with"
          : "Then, in sessions that were already open, run"}
      </p>
      <CopyableCommand text="/reload-plugins" />
      <p className="text-xs text-ink-3">In VS Code or Cursor, reloading the window works too.</p>
    </div>
  );
}

/** The plugin's change time, asked at once and every 30 s; a failure keeps the last answer. */
export function usePluginChangedAt(): number | null {
  const [at, setAt] = useState<number | null>(null);
  useEffect(() => {
    const ask = () => invoke("plugin_changed_at").then(setAt, () => {});
    ask();
    const timer = setInterval(ask, 30_000);
    return () => clearInterval(timer);
  }, []);
  return at;
}
