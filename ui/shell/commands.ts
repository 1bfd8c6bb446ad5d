// Every command of the core, with its argument and result types. `COMMANDS` is
// the same list at run time (run mode and argument keys), checked against the
// core's own declarations by contract.test.ts; the type assertion at the end
// keeps the two halves of this file in step.
import { invoke as bridgeInvoke } from "./bridge";
import type {
  CliAgent,
  CodexStatus,
  Discovery,
  Json,
  MenuSpec,
  SettingsPatch,
  Snapshot,
  StarEvent,
  StartFrom,
  WindowInfo,
} from "./types";
import type { DevEnv } from "./devEnv";

type NoArgs = Record<never, never>;

export interface CommandTypes {
  agent_changes: { args: { cwd: string }; result: Json };
  agent_close: { args: { sessionId: string }; result: string };
  agent_force_quit: { args: { sessionId: string }; result: string };
  agent_last_words: { args: { sessionId: string }; result: string | null };
  agent_remove: { args: { sessionId: string }; result: string[] };
  agent_restart: { args: { sessionId: string }; result: null };
  agent_restart_cancel: { args: { sessionId: string }; result: null };
  agent_restarts: { args: NoArgs; result: string[] };
  agent_resume_elsewhere: { args: { sessionId: string; name: string; from: string; to: string }; result: string };
  agent_traffic: { args: { after?: number | null }; result: { seq: number; messages: Json; work: Json } };
  artifact_action: { args: { sessionId: string; id: string; file?: string | null; action: string }; result: null };
  artifact_text: { args: { sessionId: string; id: string; file: string }; result: string };
  browser_open: { args: { url: string }; result: null };
  claude_available: { args: NoArgs; result: boolean };
  claude_installed_version: { args: NoArgs; result: string | null };
  clipboard_read: { args: NoArgs; result: { kind: string; paths?: string[] } };
  codex_available: { args: NoArgs; result: boolean };
  codex_list: { args: NoArgs; result: CodexStatus[] };
  codex_new: { args: { cwd: string; name: string; prompt?: string | null; worktree?: string | null }; result: string };
  codex_remove: { args: { id: string }; result: null };
  codex_stop: { args: { id: string }; result: null };
  copy_text: { args: { text: string }; result: null };
  costs_cached: { args: NoArgs; result: Json | null };
  costs_refresh: { args: { days: number }; result: { fetchedAt: number; data: Json } };
  debug_menu_event: { args: { id: string }; result: null };
  dev_env: { args: NoArgs; result: DevEnv };
  discover_sessions: { args: NoArgs; result: Discovery };
  fetch_favicon: { args: { url: string }; result: string };
  fill_session: { args: { sessionId: string; text: string }; result: null };
  float_close: { args: NoArgs; result: null };
  float_dock: { args: NoArgs; result: null };
  float_focus: { args: { sessionId: string; focus: unknown }; result: boolean };
  float_jump: { args: { sessionId: string }; result: null };
  float_open: { args: { sessionId: string; title: string }; result: null };
  float_recall: { args: { sessionId: string }; result: null };
  float_to_grid: { args: { layout: string }; result: string };
  float_track: { args: { sessionId: string }; result: null };
  floats: { args: NoArgs; result: string[] };
  folder_list: { args: { path: string }; result: { path: string; parent: string | null; folders: string[] } };
  folder_trusted: { args: { cwd: string }; result: boolean | null };
  frontend_log: { args: { level: string; message: string }; result: null };
  git_root: { args: { cwd: string }; result: string | null };
  grid_new: { args: { sessions: string[] }; result: string };
  grid_state_load: { args: { id: string }; result: Json | null };
  grid_state_save: { args: { id: string; state: unknown }; result: null };
  grid_track: { args: { sessions: string[] }; result: null };
  handoff_cancel: { args: { sessionId: string }; result: null };
  handoff_list: { args: NoArgs; result: Json[] };
  handoff_start: { args: { sessionId: string; name: string; cwd: string; from?: "ended" | "terminal" }; result: null };
  install_plugin: { args: NoArgs; result: null };
  job_tails: { args: { paths: string[] }; result: Json[] };
  list_agents: { args: NoArgs; result: CliAgent[] };
  load_snapshot: { args: NoArgs; result: Snapshot };
  log_text: { args: { path: string }; result: string };
  mission_dismiss: { args: NoArgs; result: null };
  mission_log: { args: { message: string }; result: null };
  new_agent: {
    args: { cwd: string; name: string; prompt?: string | null; worktree?: string | null; from?: StartFrom | null };
    result: string;
  };
  open_in_terminal: { args: { cwd: string }; result: null };
  open_issue: { args: { kind: string }; result: null };
  open_vscode_plugin_install: { args: NoArgs; result: null };
  order_load: { args: NoArgs; result: Json | null };
  order_save: { args: { order: unknown }; result: null };
  palette_pick: { args: { target: unknown }; result: null };
  plugin_changed_at: { args: NoArgs; result: number | null };
  plugin_reload: { args: { sessionIds: string[] }; result: number };
  popup_menu: { args: { items: MenuSpec[] }; result: null };
  pty_kill: { args: { key: string }; result: null };
  pty_open: {
    args: { key: string; argv: string[]; cwd: string; cols: number; rows: number; env?: [string, string][] | null };
    result: boolean;
  };
  pty_resize: { args: { key: string; cols: number; rows: number }; result: null };
  pty_write: { args: { key: string; data: string }; result: null };
  queue_move: { args: { from: string; to: string }; result: null };
  queue_save: { args: { sessionId: string; queue: unknown }; result: null };
  rename_session: { args: { sessionId: string; name: string }; result: null };
  resume_agent: { args: { sessionId: string; name: string; cwd: string }; result: string };
  retention_get: { args: NoArgs; result: number };
  retention_set: { args: { days: number }; result: number };
  reveal_path: { args: { path: string }; result: null };
  set_attention: { args: { count: number }; result: null };
  star_dismiss: { args: NoArgs; result: null };
  star_done: { args: NoArgs; result: boolean };
  star_event: {
    args: { event: StarEvent };
    result: { reason: string; minutes: number | null; mode: string; login: string | null } | null;
  };
  star_now: { args: NoArgs; result: string };
  transcript_close: { args: { sessionId: string }; result: null };
  transcript_open: {
    args: { sessionId: string; cwd: string; last?: number | null; before?: number | null };
    result: Json;
  };
  tray_today: { args: { usd?: number | null }; result: null };
  turn_history: { args: { cwd: string }; result: number[] };
  ui_state_load: { args: NoArgs; result: Json | null };
  ui_state_save: { args: { state: unknown }; result: null };
  underway_backup: { args: { ssid: string; password?: string | null }; result: Json };
  underway_helper: { args: { action: string }; result: Json };
  underway_join: { args: NoArgs; result: Json };
  underway_networks: { args: NoArgs; result: string[] };
  underway_settings: { args: { patch: SettingsPatch }; result: Json };
  underway_state: { args: NoArgs; result: Json };
  update_check: { args: NoArgs; result: null };
  update_install: { args: NoArgs; result: null };
  usage_sharing: { args: NoArgs; result: boolean };
  usage_sharing_toggle: { args: NoArgs; result: boolean };
  window_focus: { args: { label: string }; result: null };
  window_list: { args: NoArgs; result: WindowInfo[] };
  workspace_archive: { args: { cwd: string }; result: string };
  workspace_info: {
    args: { cwd: string };
    result: { scripts: Json; port: Json; env: Json; path: string; root: string | null; worktree: Json };
  };
  workspace_scripts_save: {
    args: { cwd: string; setup?: string | null; run?: string | null; archive?: string | null };
    result: null;
  };
  workspace_setup: { args: { cwd: string }; result: null };
}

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
  transcript_open: { run: "async", args: ["sessionId", "cwd", "last", "before"] },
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
