#include "supervision/supervision.h"

#include "agents/host.h"
#include "agents/pending_restarts.h"
#include "agents/restart.h"
#include "app/session_files.h"
#include "base/environment.h"
#include "base/ids.h"
#include "supervision/agents_poll.h"
#include "supervision/discover.h"
#include "supervision/queue_move.h"
#include "supervision/respawn.h"
#include "supervision/scheduler.h"
#include "supervision/shared_folder.h"

namespace korvane {

namespace {

std::shared_ptr<Handoffs> handoffs_of(App& app) {
  auto handoffs = app.states.get<Handoffs>();
  return handoffs ? handoffs : std::make_shared<Handoffs>();
}

}  // namespace

HandoffContext handoff_context(App& app) {
  HandoffContext ctx = default_handoff_context(handoffs_of(app), app.platform.events);
  ctx.respawn.clock = app.clock;
  return ctx;
}

FolderWatchContext folder_watch_context(App& app, const SupervisionHooks& hooks) {
  FolderWatchContext ctx;
  ctx.korvane_dir = host_korvane_dir();
  ctx.watcher = app.platform.watcher;
  ctx.events = app.platform.events;
  ctx.clock = app.clock;
  ctx.list_sessions = [dir = host_claude_dir(), clock = app.clock] { return session_cache().listing(dir, *clock); };
  if (app.platform.watcher) {
    ctx.follow_sessions = [watcher = app.platform.watcher, dir = host_claude_dir()] {
      session_cache().follow(*watcher, dir);
    };
    ctx.snapshot_parts = &snapshot_parts();
  }
  if (hooks.float_focus) {
    ctx.float_focus = [&app, f = hooks.float_focus](const std::string& id, const json& request) {
      return f(app, id, request);
    };
  }
  if (hooks.show_main_window) ctx.show_main_window = [&app, f = hooks.show_main_window] { f(app); };
  ctx.preview = [] { return is_preview(); };
  return ctx;
}

void poll_agents(App& app, SupervisionHooks hooks) {
  PollContext ctx;
  ctx.handoff = handoff_context(app);
  ctx.pending = app.states.get<PendingRestarts>();
  if (!ctx.pending) ctx.pending = std::make_shared<PendingRestarts>();
  ctx.start_restart = [&app](const std::string& id, const json& entry) { restart_thread(app, id, entry); };
  if (hooks.tray_rebuild) ctx.tray_rebuild = [&app, f = hooks.tray_rebuild](const json& agents) { f(app, agents); };
  ctx.window_on_screen = hooks.window_on_screen;
  ctx.preview = [] { return is_preview(); };
  if (app.platform.watcher) {
    auto files = std::make_shared<AgentFilesWatch>(*app.platform.watcher, host_claude_dir());
    ctx.agents_may_have_changed = [files] { return files->take_change(); };
    ctx.agent_file_changes = [files] { return files->changes(); };
  }
  AgentsPoll(std::move(ctx)).run();
}

void run_scheduler(App& app) {
  SchedulerContext ctx;
  ctx.korvane_dir = host_korvane_dir();
  ctx.handoffs = handoffs_of(app);
  ctx.events = app.platform.events;
  ctx.respawn.clock = app.clock;
  // Before the first pass picks due items: a move an older version cut left
  // sent records apart from their items.
  repair_split_queue_moves(ctx.korvane_dir / "queue");
  Scheduler(std::move(ctx)).run();
}

void watch_shared_folder(App& app, SupervisionHooks hooks) { watch_data_dir(folder_watch_context(app, hooks)); }

std::expected<json, std::string> handoff_start_command(App& app, const std::string& session_id, const std::string& name,
                                                       const std::string& cwd,
                                                       const std::optional<std::string>& expect_from) {
  auto started = handoff_start(handoff_context(app), session_id, name, cwd, expect_from);
  if (!started) return std::unexpected(started.error());
  return nullptr;
}

std::expected<json, std::string> handoff_cancel_command(App& app, const std::string& session_id) {
  if (auto ok = check_session_id(session_id); !ok) return std::unexpected(ok.error());
  handoff_cancel(handoff_context(app), session_id);
  return nullptr;
}

ordered_json handoff_list_command(App& app) { return handoff_list(handoff_context(app)); }

std::expected<json, std::string> resume_agent_command(App& app, const std::string& session_id, const std::string& name,
                                                      const std::string& cwd) {
  RespawnDeps deps;
  deps.clock = app.clock;
  auto now = resume_agent(session_id, name, cwd, deps);
  if (!now) return std::unexpected(now.error());
  return json(*now);
}

ordered_json discover_sessions_command(App& app) {
  try {
    if (app.runtime) return app.runtime->spawn_blocking([] { return discover_sessions(); }).get();
    return discover_sessions();
  } catch (...) {
    return discovery_fallback();
  }
}

}  // namespace korvane
