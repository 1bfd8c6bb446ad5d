#include "app/startup/live_wiring.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "base/threads.h"
#include "supervision/due_rules.h"
#include "underway/tick.h"
#include "windows/frames.h"
#include "windows/mission.h"
#include "windows/tray.h"

namespace korvane {
namespace {

std::optional<WindowContext> window_context(App& app) {
  auto state = app.states.get<WindowState>();
  if (!state) return std::nullopt;
  // The state is held by the managed states for the life of the process.
  return WindowContext{app.platform, *state, *app.clock};
}

// The agents list the poll last handed the tray.
struct LastTrayList {
  std::mutex mutex;
  std::optional<json> agents;
};

TraySources tray_sources(App& app) {
  TraySources sources = shared_folder_tray_sources();
  sources.due_at = [](const json& item, const std::vector<json>& sent) { return item_due_at(item, json(sent)); };
  if (auto underway = app.states.get<Underway>()) sources.underway = [underway] { return tray_underway(*underway); };
  return sources;
}

}  // namespace

SupervisionHooks window_hooks(App& app) {
  SupervisionHooks hooks;
  auto state = app.states.get<WindowState>();
  if (!state) return hooks;
  hooks.window_on_screen = [state] {
    if (state->main_window_shown) return true;
    std::lock_guard lock(state->float_mu);
    return !state->float_registry.empty();
  };
  hooks.tray_rebuild = [](App& a, const json& agents) {
    auto cx = window_context(a);
    auto tray = a.states.get<Tray>();
    if (!cx || !tray) return;
    static LastTrayList last;
    {
      std::lock_guard lock(last.mutex);
      last.agents = agents;
    }
    // A new Underway card rebuilds the tray with the poll's last list at once,
    // so its Underway line never lags the window's by a poll period.
    static std::once_flag follow;
    std::call_once(follow, [&a] {
      auto underway = a.states.get<Underway>();
      if (!underway) return;
      std::lock_guard lock(underway->record->mutex);
      // Off the event loop, which a sync Underway command may be running on:
      // the rebuild holds the tray's menu while it waits for the loop.
      underway->record->on_tray_line = [&a] {
        start_detached_or_log("the tray's Underway line", [&a] {
          auto cx = window_context(a);
          auto tray = a.states.get<Tray>();
          std::optional<json> agents;
          {
            std::lock_guard lock(last.mutex);
            agents = last.agents;
          }
          if (cx && tray && agents) tray_rebuild(*cx, *tray, *agents, tray_sources(a));
        });
      };
    });
    tray_rebuild(*cx, *tray, agents, tray_sources(a));
  };
  hooks.float_focus = [](App& a, const std::string& session_id, const json& request) {
    // Window calls belong to the event loop; one that is gone does nothing.
    return a.platform.loop->call_or_default([&] {
      auto cx = window_context(a);
      return cx && float_focus(*cx, session_id, request);
    });
  };
  hooks.show_main_window = [](App& a) {
    a.platform.loop->call_or_default([&] {
      if (auto cx = window_context(a)) show_main_window(*cx);
    });
  };
  return hooks;
}

void run_detached(std::function<void()> fn) { start_detached_or_log("the Underway pass", std::move(fn)); }

void tray_underway_item(App& app, const std::function<void(std::function<void()>)>& run_pass) {
  auto cx = window_context(app);
  auto underway = app.states.get<Underway>();
  if (!cx || !underway) return;
  auto services = underway_services(app);
  tray_underway_switch(
      *cx, *underway, [&services](const Settings& s) { (void)save_underway_settings(services, s); },
      [&] { run_pass([uw = *underway, services]() mutable { underway_tick(uw, services); }); });
}

void wire_windows_and_supervision(ShellServices& s) {
  s.show_main_window = [](App& app) { window_hooks(app).show_main_window(app); };
  s.main_window_shown = [](App& app) {
    auto state = app.states.get<WindowState>();
    return !state || state->main_window_shown.load();
  };
  // After the main window exists: the window listener, last run's windows, then
  // the overview detector (which returns at once where the desktop cannot tell).
  s.restore_windows = [](App& app) {
    auto cx = window_context(app);
    if (!cx) return;
    cx->state.main_window_shown = app.platform.windows->exists("main");
    start_windows(*cx);
    start_detached_or_log("the overview detector", [cx = *cx] { watch_mission_control(cx); });
  };
  // Window ▸ New Window: an empty grid window (the menu handler runs on the loop).
  s.open_grid = [](App& app, const std::vector<std::string>& sessions) {
    if (auto cx = window_context(app)) (void)open_grid(*cx, sessions);
  };
  s.on_tray_menu = [](App& app, const std::string& id) {
    auto cx = window_context(app);
    auto tray = app.states.get<Tray>();
    if (!cx || !tray) return;
    TrayActions actions;
    actions.quit = [&app] { app.platform.loop->quit(0); };
    actions.underway = [&app] { tray_underway_item(app, run_detached); };
    on_tray_menu(*cx, *tray, id, actions);
  };
  s.mark_quitting = [](App& app) {
    if (auto state = app.states.get<WindowState>()) mark_quitting(*state);
  };
  s.watch_data_dir = [](App& app) { watch_shared_folder(app, window_hooks(app)); };
  s.start_poll_agents = [](App& app) { poll_agents(app, window_hooks(app)); };
  s.start_scheduler = [](App& app) { run_scheduler(app); };
}

}  // namespace korvane
