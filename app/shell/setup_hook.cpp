#include "app/shell/setup_hook.h"

#include <cstdio>
#include <cstdlib>

#include "app/events.h"
#include "app/shell/app_menu.h"
#include "base/text.h"
#include "base/threads.h"

namespace korvane {

using platform::MenuItem;

void DownloadHandler::operator()(const platform::DownloadEvent& event) {
  if (event.kind == platform::DownloadEvent::Kind::requested) {
    std::lock_guard lock(mu_);
    if (event.path) destinations_[event.url] = *event.path;
    return;
  }
  json path = nullptr;
  {
    std::lock_guard lock(mu_);
    if (auto it = destinations_.find(event.url); it != destinations_.end()) {
      path = it->second.string();
      destinations_.erase(it);
    }
  }
  if (events_) events_->emit(events::kDownload, json{{"path", path}, {"success", event.success}});
}

std::string tray_icon_png(const AppContext& ctx) {
  if (!ctx.assets) return {};
  auto icon = serve_asset(*ctx.assets, "/icon.png");
  return icon && icon->path == "/icon.png" ? icon->body : std::string();
}

namespace {

// A duty of the start that cannot get a thread does not run; the rest of the
// program goes on.
void spawn_detached(std::function<void()> body) { start_detached_or_log("a start-up duty", std::move(body)); }

}  // namespace

std::expected<void, std::string> setup_app(App& app, const AppContext& ctx,
                                           std::shared_ptr<const ShellServices> services, SetupOptions options,
                                           const EnvView& env) {
  auto spawn = options.spawn ? options.spawn : spawn_detached;
  const ShellServices& s = *services;
  auto start = [&](const std::function<void(App&)>& body) {
    if (body) spawn([&app, body] { body(app); });
  };
  auto preview = [&] { return env.present("KORVANE_PREVIEW"); };
  auto& platform = app.platform;

  // 1.
  start(s.watch_mission_control);

  // 2. The main window, from its definition.
  if (const WindowConfig* def = ctx.window("main")) {
    platform::WindowOptions o;
    o.label = def->label;
    o.app_page = true;
    o.url = def->url;
    o.title = def->title;
    o.width = def->width;
    o.height = def->height;
    o.min_width = def->min_width;
    o.min_height = def->min_height;
    o.maximized = !preview();
    auto downloads = std::make_shared<DownloadHandler>(platform.events);
    o.on_download = [downloads](const platform::DownloadEvent& e) { (*downloads)(e); };
    if (auto made = platform.windows->create(o); !made) return std::unexpected(made.error());
  }

  // 3. The application menu.
  if (auto bar = platform.menus->set_menu_bar(build_app_menu(env)); !bar) return std::unexpected(bar.error());

  // 4. Saved frames and float windows.
  if (s.restore_windows) s.restore_windows(app);

  // 5.–9.
  if (!preview()) start(s.updater_loop);
  if (s.telemetry_enabled && s.telemetry_enabled()) start(s.telemetry_loop);
  if (s.load_underway_settings) s.load_underway_settings(app);
  if (!preview()) start(s.netwatch_loop);
  start(s.underway_loop);

  // 10. Preview-only switches.
  if (preview()) {
    if (auto theme = env.get("KORVANE_THEME"); theme && platform.windows->exists("main")) {
      const auto t = *theme == "light"  ? platform::Theme::light
                     : *theme == "dark" ? platform::Theme::dark
                                        : platform::Theme::system;
      (void)platform.windows->set_theme("main", t);
    }
    if (auto shot = env.get("KORVANE_SHOT"); shot && is_valid_utf8(*shot)) {
      const auto delay = shot_delay(env.get("KORVANE_SHOT_DELAY"));
      ShotExit exit;
      exit.exit = options.shot_exit;
      if (!exit.exit) exit.exit = [&app](int code) { app.platform.loop->quit(code); };
      spawn([&app, path = *shot, delay, exit] { take_screenshot(app, path, delay, exit); });
    }
  }

  // 11. Every menu pick of the process reaches the application menu's listener.
  platform.menus->add_listener([&app, services](const std::string& id) { on_menu_event(app, *services, id); });

  // 12. The status item in the tray.
  if (!preview()) {
    platform::TrayOptions tray;
    tray.id = "korvane";
    tray.icon_png = tray_icon_png(ctx);
    tray.icon_is_template = true;
    tray.menu = {MenuItem::action("tray:show", "Show Korvane"), MenuItem::action("tray:quit", "Quit Korvane")};
    tray.menu_on_left_click = true;
    if (auto made = platform.tray->create(tray); !made) return std::unexpected(made.error());
    if (s.on_tray_menu) {
      platform.menus->add_listener([&app, services](const std::string& id) { services->on_tray_menu(app, id); });
    }
  }

  // 13.–17.
  if (s.load_handoffs) s.load_handoffs(app);
  start(s.watch_data_dir);
  if (!preview()) start(s.sync_plugin);
  start(s.start_poll_agents);
  if (!preview()) {
    start(s.start_scheduler);
    start(s.publish_attached);
  }
  return {};
}

}  // namespace korvane
