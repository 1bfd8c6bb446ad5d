#include "app/startup/window_host.h"

#include <cstdio>
#include <cstdlib>

#include "app/events.h"
#include "app/startup/web_address.h"
#include "platform/gtk/gtk_host.h"
#include "platform/host/bridge_router.h"
#include "platform/host/gio_desktop.h"
#include "platform/linux/inotify_watcher.h"
#include "platform/loop/queue_loop.h"
#include "platform/web/web_host.h"

namespace korvane {

using namespace platform;

HostKind pick_host(const EnvView& env) {
  if (env.get("KORVANE_HOST") == "web") return HostKind::browser;
  auto set = [&](const char* name) {
    auto v = env.get(name);
    return v && !v->empty();
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") ? HostKind::desktop : HostKind::browser;
}

std::uint16_t web_port_setting(const EnvView& env) {
  auto v = env.get("KORVANE_WEB_PORT");
  if (!v || v->empty()) return 0;
  char* end = nullptr;
  const long port = std::strtol(v->c_str(), &end, 10);
  return *end == '\0' && port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
}

namespace {

AppInfo info_of(const AppContext& c) { return {c.identity.product_name, c.identity.version, c.identity.identifier}; }

int finish(App& app, int code, const std::function<void(const RunEvent&)>& on_run_event) {
  on_run_event({RunEvent::Kind::exit_requested});
  on_run_event({RunEvent::Kind::exit});
  (void)app;
  return code;
}

// Both hosts stop the same way when the window system or setup fails.
int build_failed(const std::string& error) {
  std::fprintf(stderr, "error while building Korvane: %s\n", error.c_str());
  return 101;
}

// The platform parts both hosts hand over alike (their loops and displays differ).
template <class Host>
void install_parts(App& app, Host& host, GioOpener& opener, LibnotifyNotifier& notifier) {
  auto& p = app.platform;
  p.events = &host.emitter();
  p.windows = &host.windows();
  p.menus = &host.menus();
  p.tray = &host.tray();
  p.clipboard = &host.clipboard();
  p.opener = &opener;
  p.notifier = &notifier;
  // Every follower of files (transcripts, the shared folder, plugin changes)
  // shares the one inotify instance.
  p.watcher = &shared_inotify_watcher();
}

class BrowserHost final : public WindowHost {
 public:
  explicit BrowserHost(const HostSettings& s) : settings_(s) {
    WebHostOptions o;
    o.port = s.web_port;
    // A kept address comes back unless a port was named for this run.
    if (auto kept = s.web_address_file ? load_web_address(*s.web_address_file) : std::nullopt) {
      if (o.port == 0) {
        o.port = kept->port;
        o.kept_address = true;
      }
      o.token = kept->token;
    }
    o.assets = s.context->assets;
    o.content_security_policy = s.context->security.content_security_policy;
    o.artifacts_root = s.artifacts_root;
    o.stream_end_events = {events::kPtyExit};
    web_ = std::make_unique<WebHost>(loop_, o);
    router_ = std::make_unique<BridgeRouter>(loop_, s.context->permissions, info_of(*s.context), web_->emitter(),
                                             &opener_, &notifier_, &web_->host_operations());
    web_->set_bridge([this](std::vector<BridgeCall>&& calls) { router_->handle(std::move(calls)); },
                     [this](BridgeCall& call) { return router_->run_here(call); });
  }
  std::optional<int> hand_over_to_running_instance() override { return std::nullopt; }
  void install(App& app) override {
    app.platform.loop = &loop_;
    install_parts(app, *web_, opener_, notifier_);
  }
  void set_dispatch(std::function<void(Invocation&&)> dispatch,
                    std::function<bool(std::string_view)> any_thread) override {
    router_->set_command_handler(std::move(dispatch), std::move(any_thread));
  }
  // The pages' tabs are kept by WebWindows under its lock.
  bool windows_read_anywhere() const override { return true; }
  int run(App& app, std::function<std::expected<void, std::string>()> setup,
          std::function<void(const RunEvent&)> on_run_event) override {
    const std::string kept_token = web_->token();
    if (auto started = web_->start(); !started) return build_failed(started.error());
    if (web_->token() != kept_token) {
      std::fprintf(stderr,
                   "Another program holds the kept address of Korvane: this run has a new address and key, "
                   "and the old ones no longer open it.\n");
    }
    if (settings_.web_address_file) {
      if (auto saved = save_web_address(*settings_.web_address_file, {web_->port(), web_->token()}); !saved)
        std::fprintf(stderr, "cannot keep the address for the next run: %s\n", saved.error().c_str());
    }
    std::printf("Korvane is running at %s\n", web_->url().c_str());
    std::fflush(stdout);
    if (auto ok = setup(); !ok) return build_failed(ok.error());
    return finish(app, loop_.run(), on_run_event);
  }

 private:
  HostSettings settings_;
  QueueEventLoop loop_;
  GioOpener opener_;
  LibnotifyNotifier notifier_{"Korvane"};
  std::unique_ptr<WebHost> web_;
  std::unique_ptr<BridgeRouter> router_;
};

class DesktopHost final : public WindowHost {
 public:
  explicit DesktopHost(std::unique_ptr<GtkHost> gtk, const HostSettings& s) : gtk_(std::move(gtk)) {
    router_ = std::make_unique<BridgeRouter>(gtk_->loop(), s.context->permissions, info_of(*s.context), gtk_->emitter(),
                                             &opener_, &notifier_, &gtk_->host_operations());
    gtk_->set_bridge([this](BridgeCall&& call) { router_->handle(std::move(call)); });
  }
  std::optional<int> hand_over_to_running_instance() override {
    switch (gtk_->activate_running_instance()) {
      case RunningInstance::activated:
        return 0;
      case RunningInstance::not_answering:
        std::fprintf(stderr,
                     "Korvane is already running but does not answer. Quit it (or end its process), then start "
                     "Korvane again.\n");
        return 1;
      default:
        return std::nullopt;
    }
  }
  void install(App& app) override {
    app.platform.loop = &gtk_->loop();
    app.platform.displays = &gtk_->displays();
    install_parts(app, *gtk_, opener_, notifier_);
  }
  void set_dispatch(std::function<void(Invocation&&)> dispatch,
                    std::function<bool(std::string_view)> any_thread) override {
    router_->set_command_handler(std::move(dispatch), std::move(any_thread));
  }
  int run(App& app, std::function<std::expected<void, std::string>()> setup,
          std::function<void(const RunEvent&)> on_run_event) override {
    gtk_->windows().add_reopen_listener([on_run_event](bool any_visible) {
      on_run_event({RunEvent::Kind::reopen, any_visible});
    });
    if (auto ok = setup(); !ok) return build_failed(ok.error());
    return finish(app, gtk_->loop().run(), on_run_event);
  }

 private:
  std::unique_ptr<GtkHost> gtk_;
  GioOpener opener_;
  LibnotifyNotifier notifier_{"Korvane"};
  std::unique_ptr<BridgeRouter> router_;
};

}  // namespace

std::expected<std::unique_ptr<WindowHost>, std::string> make_window_host(HostKind kind, const HostSettings& s) {
  if (kind == HostKind::browser) return std::unique_ptr<WindowHost>(std::make_unique<BrowserHost>(s));
  GtkHostOptions o;
  o.application_id = s.context->identity.identifier;
  o.product_name = s.context->identity.product_name;
  o.assets = s.context->assets;
  o.content_security_policy = s.context->security.content_security_policy;
  o.artifacts_root = s.artifacts_root;
  o.website_data = s.website_data;
  auto gtk = GtkHost::create(o);
  if (!gtk) return std::unexpected(gtk.error());
  return std::unique_ptr<WindowHost>(std::make_unique<DesktopHost>(std::move(*gtk), s));
}

}  // namespace korvane
