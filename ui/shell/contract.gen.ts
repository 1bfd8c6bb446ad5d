// Generated from the core's command declarations (build/commands.json) by
// scripts/contract.mjs; do not edit. After changing a declaration, run
// `npm run contract` in ui/ with the core built.

export interface AgentTraffic {
  seq: number;
  messages: { id: string; at: number; from: string; to: string; summary: string | null; text: string }[];
  work: { at: number; session: string; label: string }[];
}

export interface Changes {
  root: string;
  branch: string | null;
  base: string;
  defaultBranch: string | null;
  commits: number;
  files: {
    path: string;
    from: string | null;
    status: "added" | "deleted" | "renamed" | "modified";
    additions: number;
    deletions: number;
    binary: boolean;
    hunks: string;
    truncated: boolean;
  }[];
  truncated: boolean;
}

export interface CliAgent {
  sessionId: string;
  pid?: number;
  id?: string;
  name?: string;
  kind?: string;
  status?: string;
  state?: string;
  startedAt?: number;
  cwd?: string;
  version?: string;
  [extra: string]: unknown;
}

export interface Clipboard {
  kind: "files" | "image" | "text" | "empty";
  paths?: string[];
}

export interface CodexStatus {
  id: string;
  name: string;
  cwd: string;
  createdAt: number;
  prompt: string | null;
  status: "working" | "waiting" | "idle" | "ended";
  running: boolean;
  updatedAt: number | null;
  lastReply: string | null;
  waiting: string | null;
  argv: string[];
}

export interface CostReport {
  data: unknown;
  fetchedAt: number;
}

export interface DevEnv {
  preview: boolean;
  select: string | null;
  tab: string | null;
  debugMenu: string | null;
  view: string | null;
  rail: boolean;
  inspectorHidden: boolean;
  attach: boolean;
  probe: boolean;
  tip: string | null;
  shot: boolean;
  sort: string | null;
}

export interface DiscoveredSession {
  sessionId: string;
  cwd: string;
  project: string;
  branch: string | null;
  status: "working" | "idle";
  lastPrompt: string | null;
  lastReply: string | null;
  updatedAt: number;
  via: string;
}

export interface Discovery {
  pluginInstalled: boolean;
  sessions: DiscoveredSession[];
}

export interface FolderListing {
  path: string;
  parent: string | null;
  folders: string[];
}

export interface Handoff {
  sessionId: string;
  name: string;
  cwd: string;
  requestedAt: number;
  state: "requested" | "served" | "expired" | "resuming" | "error";
  error?: string;
  from: "terminal" | "ended";
}

export interface JobTail {
  path: string;
  size: number;
  modifiedAt: number;
  tail: string;
}

export interface MenuSpec {
  id?: string | null;
  text?: string | null;
  enabled?: boolean | null;
  accelerator?: string | null;
  separator?: boolean | null;
}

export interface SessionRecordFile {
  hasTranscript: boolean;
  [extra: string]: unknown;
}

export type SettingsPatch = Record<string, unknown> | unknown[];

export interface Snapshot {
  sessions: SessionRecordFile[];
  queues: Record<string, { queue?: unknown; sent?: unknown }>;
  artifacts: { dir: string; [extra: string]: unknown }[];
  requests: Record<string, unknown>;
  errors?: string[];
}

export interface StarEvent {
  kind: "turn" | "answered" | "underway";
  minutes?: number;
}

export interface StarPrompt {
  reason: string;
  minutes: number | null;
  mode: "gh" | "web";
  login: string | null;
}

export interface StartFrom {
  kind: "branch" | "pr" | "issue";
  value: string;
}

export interface TranscriptUpdate {
  sessionId: string;
  from: number;
  turns: unknown[];
  tasks: unknown[];
  tasksAt: number | null;
  found: boolean;
}

export interface UnderwayCard {
  mode: string;
  tone: string;
  pill: string;
  title: string;
  detail: string;
  safe: boolean;
  hold: boolean;
  checks: { id: string; level: "ok" | "warn" | "bad"; label: string }[];
  settings: UnderwaySettings;
  helper: "missing" | "approval" | "ready" | "unavailable";
  helperError: string | null;
  backupPassword: boolean;
  battery: { ac: boolean; percent: number | null; charging: boolean; remainingMin: number | null };
  lidClosed: boolean;
  lowPower: boolean;
  net: {
    online: boolean;
    via: string | null;
    hotspot: boolean;
    iphoneUsb: boolean;
    offlineForMs: number | null;
    onlineSince: number | null;
    backupAttempt: string | null;
  };
  working: number;
  until: number | null;
}

export interface UnderwaySettings {
  enabled: boolean;
  onlyWhileWork: boolean;
  batteryFloor: number;
  maxHours: number;
  autoResume: boolean;
  backupSsid: string | null;
  acknowledged: boolean;
  enabledAt: number | null;
}

export interface WindowInfo {
  label: string;
  id: string | null;
  focused: boolean;
  title: string | null;
  sessions: string[];
}

export interface WorkspaceInfo {
  scripts: WorkspaceScripts;
  port: number;
  env: [string, string][];
  path: string;
  root: string;
  worktree: boolean;
}

export interface WorkspaceScripts {
  setup: string | null;
  run: { id: string; command: string; default: boolean }[];
  archive: string | null;
  runMode: string | null;
  previewUrls: [string, string][];
  source: string | null;
}

/** Every command of the core: its arguments and its answer. */
export interface CoreCommands {
  agent_changes: { args: { cwd: string }; result: Changes };
  agent_close: { args: { sessionId: string }; result: "requested" | "stopped" };
  agent_force_quit: { args: { sessionId: string }; result: "terminated" | "killed" };
  agent_last_words: { args: { sessionId: string }; result: string | null };
  agent_remove: { args: { sessionId: string }; result: string[] };
  agent_restart: { args: { sessionId: string }; result: null };
  agent_restart_cancel: { args: { sessionId: string }; result: null };
  agent_restarts: { args: Record<never, never>; result: string[] };
  agent_resume_elsewhere: { args: { sessionId: string; name: string; from: string; to: string }; result: string };
  agent_traffic: { args: { after?: number | null }; result: AgentTraffic };
  artifact_action: { args: { sessionId: string; id: string; file?: string | null; action: string }; result: null };
  artifact_text: { args: { sessionId: string; id: string; file: string }; result: string };
  browser_open: { args: { url: string }; result: null };
  claude_available: { args: Record<never, never>; result: boolean };
  claude_installed_version: { args: Record<never, never>; result: string | null };
  clipboard_read: { args: Record<never, never>; result: Clipboard };
  codex_available: { args: Record<never, never>; result: boolean };
  codex_list: { args: Record<never, never>; result: CodexStatus[] };
  codex_new: { args: { cwd: string; name: string; prompt?: string | null; worktree?: string | null }; result: string };
  codex_remove: { args: { id: string }; result: null };
  codex_stop: { args: { id: string }; result: null };
  copy_text: { args: { text: string }; result: null };
  costs_cached: { args: Record<never, never>; result: unknown };
  costs_refresh: { args: { days: number }; result: CostReport };
  debug_menu_event: { args: { id: string }; result: null };
  dev_env: { args: Record<never, never>; result: DevEnv };
  discover_sessions: { args: Record<never, never>; result: Discovery };
  fetch_favicon: { args: { url: string }; result: string };
  fill_session: { args: { sessionId: string; text: string }; result: null };
  float_close: { args: Record<never, never>; result: null };
  float_dock: { args: Record<never, never>; result: null };
  float_focus: { args: { sessionId: string; focus: unknown }; result: boolean };
  float_jump: { args: { sessionId: string }; result: null };
  float_open: { args: { sessionId: string; title: string }; result: null };
  float_recall: { args: { sessionId: string }; result: null };
  float_to_grid: { args: { layout: string }; result: string };
  float_track: { args: { sessionId: string }; result: null };
  floats: { args: Record<never, never>; result: string[] };
  folder_list: { args: { path: string }; result: FolderListing };
  folder_trusted: { args: { cwd: string }; result: boolean | null };
  frontend_log: { args: { level: string; message: string }; result: null };
  git_root: { args: { cwd: string }; result: string | null };
  grid_new: { args: { sessions: string[] }; result: string };
  grid_state_load: { args: { id: string }; result: unknown };
  grid_state_save: { args: { id: string; state: unknown }; result: null };
  grid_track: { args: { sessions: string[] }; result: null };
  handoff_cancel: { args: { sessionId: string }; result: null };
  handoff_list: { args: Record<never, never>; result: Handoff[] };
  handoff_start: { args: { sessionId: string; name: string; cwd: string; from?: string | null }; result: null };
  install_plugin: { args: Record<never, never>; result: null };
  job_tails: { args: { paths: string[] }; result: JobTail[] };
  list_agents: { args: Record<never, never>; result: CliAgent[] };
  load_snapshot: { args: Record<never, never>; result: Snapshot };
  log_text: { args: { path: string }; result: string };
  mission_dismiss: { args: Record<never, never>; result: null };
  mission_log: { args: { message: string }; result: null };
  new_agent: {
    args: { cwd: string; name: string; prompt?: string | null; worktree?: string | null; from?: StartFrom | null };
    result: string;
  };
  open_in_terminal: { args: { cwd: string }; result: null };
  open_issue: { args: { kind: string }; result: null };
  open_vscode_plugin_install: { args: Record<never, never>; result: null };
  order_load: { args: Record<never, never>; result: unknown };
  order_save: { args: { order: unknown }; result: null };
  palette_pick: { args: { target: unknown }; result: null };
  plugin_changed_at: { args: Record<never, never>; result: number | null };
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
  retention_get: { args: Record<never, never>; result: number };
  retention_set: { args: { days: number }; result: number };
  reveal_path: { args: { path: string }; result: null };
  set_attention: { args: { count: number }; result: null };
  star_dismiss: { args: Record<never, never>; result: null };
  star_done: { args: Record<never, never>; result: boolean };
  star_event: { args: { event: StarEvent }; result: StarPrompt | null };
  star_now: { args: Record<never, never>; result: "starred" | "opened" };
  transcript_close: { args: { sessionId: string }; result: null };
  transcript_open: {
    args: { sessionId: string; cwd: string; last?: number | null; before?: number | null };
    result: TranscriptUpdate;
  };
  tray_today: { args: { usd?: number | null }; result: null };
  turn_history: { args: { cwd: string }; result: number[] };
  ui_state_load: { args: Record<never, never>; result: unknown };
  ui_state_save: { args: { state: unknown }; result: null };
  underway_backup: { args: { ssid: string; password?: string | null }; result: UnderwayCard | null };
  underway_helper: { args: { action: string }; result: UnderwayCard | null };
  underway_join: { args: Record<never, never>; result: UnderwayCard | null };
  underway_networks: { args: Record<never, never>; result: string[] };
  underway_settings: { args: { patch: SettingsPatch }; result: UnderwayCard | null };
  underway_state: { args: Record<never, never>; result: UnderwayCard | null };
  update_check: { args: Record<never, never>; result: null };
  update_install: { args: Record<never, never>; result: null };
  usage_sharing: { args: Record<never, never>; result: boolean };
  usage_sharing_toggle: { args: Record<never, never>; result: boolean };
  window_focus: { args: { label: string }; result: null };
  window_list: { args: Record<never, never>; result: WindowInfo[] };
  workspace_archive: { args: { cwd: string }; result: string };
  workspace_info: { args: { cwd: string }; result: WorkspaceInfo };
  workspace_scripts_save: {
    args: { cwd: string; setup?: string | null; run?: string | null; archive?: string | null };
    result: null;
  };
  workspace_setup: { args: { cwd: string }; result: null };
}
