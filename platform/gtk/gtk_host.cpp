#include "platform/gtk/gtk_host.h"

#include "platform/gtk/gtk_host_impl.h"

namespace korvane::platform {

// --- GtkHost -------------------------------------------------------------------

GtkHost::GtkHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GtkHost::~GtkHost() = default;

Result<std::unique_ptr<GtkHost>> GtkHost::create(GtkHostOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->app = gtk_application_new(impl->options.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_set_application_name(impl->options.product_name.c_str());
  impl->loop = std::make_unique<GtkLoop>(G_APPLICATION(impl->app));
  impl->init_context();
  Impl* raw = impl.get();
  g_signal_connect(impl->app, "activate", to_cb(+[](GApplication*, gpointer self_ptr) {
                     auto* self = static_cast<Impl*>(self_ptr);
                     // The first activation is our own start; later ones are
                     // second launches asking for the running instance.
                     if (!self->activated_once) {
                       self->activated_once = true;
                       return;
                     }
                     self->reopen();
                   }),
                   raw);
  impl->menus = std::make_unique<GtkMenus>();
  impl->tray = std::make_unique<GtkTray>(*impl->menus);
  impl->clipboard = std::make_unique<GtkClipboardImpl>();
  impl->displays = std::make_unique<GdkDisplays>();
  impl->menus->set_window_lookup([raw](const std::string& label) -> std::pair<GtkWindow*, WebKitWebView*> {
    auto it = raw->wins.find(label);
    if (it == raw->wins.end()) return {nullptr, nullptr};
    return {it->second->window, it->second->view};
  });
  impl->menus->set_quit([raw] { raw->loop->quit(0); });
  return std::unique_ptr<GtkHost>(new GtkHost(std::move(impl)));
}

RunningInstance GtkHost::activate_running_instance() {
  // Asked first with a short wait: registering while a hung instance holds the
  // name would wait D-Bus's 25 s on it and then run a second core beside it.
  const auto first = platform::activate_running_instance(impl_->options.application_id, std::chrono::seconds(5));
  if (first == RunningInstance::activated || first == RunningInstance::not_answering) return first;
  GApplication* app = G_APPLICATION(impl_->app);
  GError* err = nullptr;
  if (first == RunningInstance::no_bus || !g_application_register(app, nullptr, &err)) {
    // No session bus: this process runs on its own.
    g_clear_error(&err);
    g_application_set_flags(app, G_APPLICATION_NON_UNIQUE);
    g_application_register(app, nullptr, nullptr);
    return RunningInstance::none;
  }
  // Another launch took the name in between.
  if (!g_application_get_is_remote(app)) return RunningInstance::none;
  g_application_activate(app);
  return RunningInstance::activated;
}

void GtkHost::set_bridge(std::function<void(BridgeCall&&)> bridge) { impl_->bridge = std::move(bridge); }
EventLoop& GtkHost::loop() { return *impl_->loop; }
Emitter& GtkHost::emitter() { return *impl_; }
Windows& GtkHost::windows() { return *impl_; }
Menus& GtkHost::menus() { return *impl_->menus; }
Tray& GtkHost::tray() { return *impl_->tray; }
Clipboard& GtkHost::clipboard() { return *impl_->clipboard; }
Displays& GtkHost::displays() { return *impl_->displays; }
HostOperations& GtkHost::host_operations() { return *impl_; }

}  // namespace korvane::platform
