// Every command of the core, with its argument and result types (generated from
// the core's declarations into contract.gen.ts). `COMMANDS` is the same list at
// run time (run mode and argument keys), checked against the core's own
// declarations by contract.test.ts; the type assertion at the end keeps the two
// halves of this file in step.
import { invoke as bridgeInvoke } from "./bridge";
import type { CoreCommands } from "./contract.gen";

type NoArgs = Record<never, never>;

/** Each command's arguments and answer, generated from the core's declarations. */
export type CommandTypes = CoreCommands;

export type CommandName = keyof CommandTypes;
export type ArgsOf<C extends CommandName> = CommandTypes[C]["args"];
export type ResultOf<C extends CommandName> = CommandTypes[C]["result"];

export interface CommandDecl {
  run: "sync" | "async";
  args: readonly string[];
}

export const COMMANDS = {
  agent_changes: { run: "async", args: ["cwd"] },
  agent_close: { run: "async", args: ["sessionId"] },
  agent_force_quit: { run: "async", args: ["sessionId"] },
  agent_last_words: { run: "async", args: ["sessionId"] },
  agent_remove: { run: "async", args: ["sessionId"] },
  agent_restart: { run: "sync", args: ["sessionId"] },
  agent_restart_cancel: { run: "sync", args: ["sessionId"] },
  agent_restarts: { run: "sync", args: [] },
  agent_resume_elsewhere: { run: "async", args: ["sessionId", "name", "from", "to"] },
  agent_traffic: { run: "async", args: ["after"] },
  artifact_action: { run: "sync", args: ["sessionId", "id", "file", "action"] },
  artifact_text: { run: "sync", args: ["sessionId", "id", "file"] },
  browser_open: { run: "sync", args: ["url"] },
  claude_available: { run: "sync", args: [] },
  claude_installed_version: { run: "async", args: [] },
  clipboard_read: { run: "async", args: [] },
  codex_available: { run: "sync", args: [] },
  codex_list: { run: "sync", args: [] },
  codex_new: { run: "async", args: ["cwd", "name", "prompt", "worktree"] },
  codex_remove: { run: "sync", args: ["id"] },
  codex_stop: { run: "sync", args: ["id"] },
  copy_text: { run: "sync", args: ["text"] },
  costs_cached: { run: "sync", args: [] },
  costs_refresh: { run: "async", args: ["days"] },
  debug_menu_event: { run: "sync", args: ["id"] },
  dev_env: { run: "sync", args: [] },
  discover_sessions: { run: "async", args: [] },
  fetch_favicon: { run: "async", args: ["url"] },
  fill_session: { run: "sync", args: ["sessionId", "text"] },
  float_close: { run: "sync", args: [] },
  float_dock: { run: "sync", args: [] },
  float_focus: { run: "sync", args: ["sessionId", "focus"] },
  float_jump: { run: "sync", args: ["sessionId"] },
  float_open: { run: "sync", args: ["sessionId", "title"] },
  float_recall: { run: "sync", args: ["sessionId"] },
  float_to_grid: { run: "sync", args: ["layout"] },
  float_track: { run: "sync", args: ["sessionId"] },
  floats: { run: "sync", args: [] },
  folder_list: { run: "sync", args: ["path"] },
  folder_trusted: { run: "sync", args: ["cwd"] },
  frontend_log: { run: "sync", args: ["level", "message"] },
  git_root: { run: "sync", args: ["cwd"] },
  grid_new: { run: "sync", args: ["sessions"] },
  grid_state_load: { run: "sync", args: ["id"] },
  grid_state_save: { run: "sync", args: ["id", "state"] },
  grid_track: { run: "sync", args: ["sessions"] },
  handoff_cancel: { run: "sync", args: ["sessionId"] },
  handoff_list: { run: "sync", args: [] },
  handoff_start: { run: "async", args: ["sessionId", "name", "cwd", "from"] },
  install_plugin: { run: "async", args: [] },
  job_tails: { run: "sync", args: ["paths"] },
  list_agents: { run: "async", args: [] },
  load_snapshot: { run: "async", args: [] },
  log_text: { run: "sync", args: ["path"] },
  mission_dismiss: { run: "sync", args: [] },
  mission_log: { run: "sync", args: ["message"] },
  new_agent: { run: "async", args: ["cwd", "name", "prompt", "worktree", "from"] },
  open_in_terminal: { run: "sync", args: ["cwd"] },
  open_issue: { run: "sync", args: ["kind"] },
  open_vscode_plugin_install: { run: "sync", args: [] },
  order_load: { run: "sync", args: [] },
  order_save: { run: "sync", args: ["order"] },
  palette_pick: { run: "sync", args: ["target"] },
  plugin_changed_at: { run: "sync", args: [] },
  plugin_reload: { run: "sync", args: ["sessionIds"] },
  popup_menu: { run: "sync", args: ["items"] },
  pty_kill: { run: "sync", args: ["key"] },
  pty_open: { run: "sync", args: ["key", "argv", "cwd", "cols", "rows", "env"] },
  pty_resize: { run: "sync", args: ["key", "cols", "rows"] },
  pty_write: { run: "sync", args: ["key", "data"] },
  queue_move: { run: "sync", args: ["from", "to"] },
  queue_save: { run: "sync", args: ["sessionId", "queue"] },
  rename_session: { run: "sync", args: ["sessionId", "name"] },
  resume_agent: { run: "async", args: ["sessionId", "name", "cwd"] },
  retention_get: { run: "sync", args: [] },
  retention_set: { run: "sync", args: ["days"] },
  reveal_path: { run: "sync", args: ["path"] },
  set_attention: { run: "sync", args: ["count"] },
  star_dismiss: { run: "sync", args: [] },
  star_done: { run: "sync", args: [] },
  star_event: { run: "async", args: ["event"] },
  star_now: { run: "async", args: [] },
  transcript_close: { run: "sync", args: ["sessionId"] },
  transcript_open: { run: "async", args: ["sessionId", "cwd"] },
  tray_today: { run: "sync", args: ["usd"] },
  turn_history: { run: "async", args: ["cwd"] },
  ui_state_load: { run: "sync", args: [] },
  ui_state_save: { run: "sync", args: ["state"] },
  underway_backup: { run: "async", args: ["ssid", "password"] },
  underway_helper: { run: "async", args: ["action"] },
  underway_join: { run: "async", args: [] },
  underway_networks: { run: "async", args: [] },
  underway_settings: { run: "async", args: ["patch"] },
  underway_state: { run: "async", args: [] },
  update_check: { run: "async", args: [] },
  update_install: { run: "async", args: [] },
  usage_sharing: { run: "sync", args: [] },
  usage_sharing_toggle: { run: "sync", args: [] },
  window_focus: { run: "sync", args: ["label"] },
  window_list: { run: "sync", args: [] },
  workspace_archive: { run: "async", args: ["cwd"] },
  workspace_info: { run: "sync", args: ["cwd"] },
  workspace_scripts_save: { run: "sync", args: ["cwd", "setup", "run", "archive"] },
  workspace_setup: { run: "async", args: ["cwd"] },
} as const satisfies Record<CommandName, CommandDecl>;

// Compile-time: the run-time key lists name exactly the typed arguments.
type KeysOf<C extends CommandName> = (typeof COMMANDS)[C]["args"][number];
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type Mismatched = {
  [C in CommandName]: Same<KeysOf<C>, keyof ArgsOf<C> & string> extends true ? never : C;
}[CommandName];
const keysAgree: [Mismatched] extends [never] ? true : Mismatched = true;
void keysAgree;

type ArgsParam<C extends CommandName> = keyof ArgsOf<C> extends never
  ? [args?: NoArgs]
  : Partial<ArgsOf<C>> extends ArgsOf<C>
    ? [args?: ArgsOf<C>]
    : [args: ArgsOf<C>];

/** Runs a core command by name; rejects with the command's error sentence. */
export function invoke<C extends CommandName>(cmd: C, ...args: ArgsParam<C>): Promise<ResultOf<C>> {
  return bridgeInvoke<ResultOf<C>>(cmd, (args[0] ?? {}) as Record<string, unknown>);
}
