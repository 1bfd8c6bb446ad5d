#include "platform/gtk/gtk_host.h"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <webkit2/webkit2.h>

#include "base/confined_files.h"
#include "config/artifact_scope.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/gtk/gtk_drop.h"
#include "platform/gtk/gtk_menus.h"
#include "platform/host/bridge_message.h"
#include "platform/host/send_backlog.h"
#include "platform/host/stream_pace.h"

namespace korvane::platform {

// G_CALLBACK for a lambda turned into a function pointer (the macro cannot take
// the commas inside a lambda).
template <class F>
static GCallback to_cb(F* f) {
  return reinterpret_cast<GCallback>(f);
}

namespace {

constexpr const char* kPageScheme = "korvane";
constexpr const char* kArtifactScheme = "korvane-artifact";
constexpr const char* kPageOrigin = "korvane://app/";

// The page's entry for our own page; otherwise the address as given (remote).
std::string page_url(const WindowOptions& o) {
  if (!o.app_page) return o.url;
  std::string path = o.url;
  while (path.starts_with('/')) path.erase(0, 1);
  return kPageOrigin + path;
}

bool is_our_page(const char* uri) { return uri && std::string_view(uri).starts_with(kPageOrigin); }

std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  return colon == std::string_view::npos ? "" : std::string(uri.substr(0, colon));
}

GInputStream* stream_of(std::string bytes) {
  auto* copy = new std::string(std::move(bytes));
  GBytes* owned = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(owned);
  g_bytes_unref(owned);
  return stream;
}

// A payload the page already holds as a JSON text; our own replies use it too.
std::string js_string_literal(const std::string& s) { return dump_compact(json(s)); }

// Paints a new window in the page's panel colour (light or dark, as WebKit reads
// the GTK theme for the page) until the page draws, instead of a white flash.
void paint_page_background(WebKitWebView* view) {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
               nullptr);
  const bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
  g_free(theme);
  // The page's --color-panel (ui/shell/theme.css).
  const GdkRGBA panel = dark ? GdkRGBA{0x17 / 255.0, 0x19 / 255.0, 0x1e / 255.0, 1}
                             : GdkRGBA{0xf5 / 255.0, 0xf4 / 255.0, 0xf0 / 255.0, 1};
  webkit_web_view_set_background_color(view, &panel);
}

}  // namespace

// --- the event loop ----------------------------------------------------------

class GtkLoop final : public EventLoop {
 public:
  explicit GtkLoop(GApplication* app) : app_(app), owner_(std::this_thread::get_id()) {}

  void post(std::function<void()> fn) override {
    auto* boxed = new std::function<void()>(std::move(fn));
    // Default-priority idle sources run in the order they were added.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* f = static_cast<std::function<void()>*>(p);
          try {
            (*f)();
          } catch (const std::exception& e) {
            std::fprintf(stderr, "event loop: a task failed: %s\n", e.what());
          }
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  bool on_loop_thread() const override { return std::this_thread::get_id() == owner_; }
  int run() override {
    owner_ = std::this_thread::get_id();
    g_application_hold(app_);  // quit only when asked, not when the last window hides
    g_application_run(app_, 0, nullptr);
    return code_.load();
  }
  void quit(int exit_code) override {
    code_.store(exit_code);
    post([app = app_] { g_application_quit(app); });
  }

 private:
  GApplication* app_;
  std::thread::id owner_;
  std::atomic<int> code_{0};
};

// --- windows -----------------------------------------------------------------

// The page a window shows now: what it has been sent and not yet taken, and the
// flag its calls carry. A new page load starts a new link and marks the old gone.
struct PageLink {
  explicit PageLink(std::chrono::milliseconds grace) : backlog(grace) {}
  SendBacklog backlog;  // main thread
  // The sizes of the events handed to the page and not yet run, oldest first:
  // the page runs them in order, the first one now.
  std::deque<std::size_t> handed;  // main thread
  std::shared_ptr<CallerPage> page = std::make_shared<CallerPage>();
};

struct GtkWin {
  std::string label;
  std::shared_ptr<PageLink> link;
  WindowOptions options;
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;
  WebKitWebView* view = nullptr;
  bool bridge = false;
  bool focused = false;
};

struct GtkHost::Impl final : Windows, Emitter, HostOperations {
  GtkHostOptions options;
  GtkApplication* app = nullptr;
  std::unique_ptr<GtkLoop> loop;
  WebKitWebContext* app_context = nullptr;
  std::map<std::string, std::unique_ptr<GtkWin>> wins;
  std::function<void(BridgeCall&&)> bridge;
  ListenerId next_listener = 1;
  std::vector<std::pair<ListenerId, std::function<void(WindowEvent&)>>> window_listeners;
  std::vector<std::pair<ListenerId, std::function<void(bool)>>> reopen_listeners;
  bool activated_once = false;
  std::unique_ptr<GtkMenus> menus;
  std::unique_ptr<GtkTray> tray;
  std::unique_ptr<GtkClipboardImpl> clipboard;
  std::unique_ptr<GdkDisplays> displays;

  // --- set-up ---
  void init_context();
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_artifact_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  // The artifacts folder, opened once (again only when its configured path changes).
  std::optional<ConfinedFolder> artifacts;
  std::filesystem::path artifacts_path;
  Result<ConfinedFile> open_artifact(std::string_view requested) {
    auto root = options.artifacts_root();
    if (!artifacts || root != artifacts_path) {
      auto opened = ConfinedFolder::open(root);
      if (!opened) return std::unexpected(opened.error());
      artifacts = std::move(*opened);
      artifacts_path = std::move(root);
    }
    return artifacts->open_file(requested);
  }
  GtkWin* win_of_view(WebKitWebView* view);

  // --- Windows ---
  Result<void> create(const WindowOptions& o) override;
  bool exists(const std::string& label) override { return wins.contains(label); }
  std::vector<std::string> labels() override {
    std::vector<std::string> out;
    for (auto& [l, w] : wins) out.push_back(l);
    return out;
  }
  Result<GtkWin*> find(const std::string& label) {
    auto it = wins.find(label);
    if (it == wins.end()) return std::unexpected("window not found: " + label);
    return it->second.get();
  }
  template <class F>
  Result<void> act(const std::string& label, F f) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    f(*w);
    return {};
  }
  Result<void> show(const std::string& l) override {
    return act(l, [](GtkWin* w) { gtk_widget_show(GTK_WIDGET(w->window)); });
  }
  Result<void> hide(const std::string& l) override {
    return act(l, [](GtkWin* w) { gtk_widget_hide(GTK_WIDGET(w->window)); });
  }
  Result<void> unminimize(const std::string& l) override {
    return act(l, [](GtkWin* w) { gtk_window_deiconify(w->window); });
  }
  Result<void> focus(const std::string& l) override {
    return act(l, [](GtkWin* w) { gtk_window_present(w->window); });
  }
  Result<bool> is_focused(const std::string& l) override {
    auto w = find(l);
    if (!w) return std::unexpected(w.error());
    return static_cast<bool>(gtk_window_is_active((*w)->window));
  }
  Result<void> close(const std::string& l) override {
    // The same path as the close button: delete-event, then destroy.
    return act(l, [](GtkWin* w) { gtk_window_close(w->window); });
  }
  Result<std::string> title(const std::string& l) override {
    auto w = find(l);
    if (!w) return std::unexpected(w.error());
    const char* t = gtk_window_get_title((*w)->window);
    return std::string(t ? t : "");
  }
  Result<void> set_title(const std::string& l, const std::string& t) override {
    return act(l, [&](GtkWin* w) { gtk_window_set_title(w->window, t.c_str()); });
  }
  Result<WindowFrame> frame(const std::string& l) override {
    auto w = find(l);
    if (!w) return std::unexpected(w.error());
    WindowFrame f;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position((*w)->window, &x, &y);
    gtk_window_get_size((*w)->window, &width, &height);
    f.x = x, f.y = y, f.width = width, f.height = height;
    f.maximized = gtk_window_is_maximized((*w)->window);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET((*w)->window));
    f.fullscreen = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN);
    f.scale = gtk_widget_get_scale_factor(GTK_WIDGET((*w)->window));
    return f;
  }
  Result<void> set_inner_size(const std::string& l, double width, double height) override {
    return act(l, [&](GtkWin* w) { gtk_window_resize(w->window, int(width), int(height)); });
  }
  Result<void> set_position(const std::string& l, double x, double y) override {
    return act(l, [&](GtkWin* w) { gtk_window_move(w->window, int(x), int(y)); });
  }
  Result<void> set_maximized(const std::string& l, bool m) override {
    return act(l, [&](GtkWin* w) { m ? gtk_window_maximize(w->window) : gtk_window_unmaximize(w->window); });
  }
  Result<void> set_fullscreen(const std::string& l, bool f) override {
    return act(l, [&](GtkWin* w) { f ? gtk_window_fullscreen(w->window) : gtk_window_unfullscreen(w->window); });
  }
  Result<void> set_theme(const std::string& l, Theme theme) override {
    // GTK keeps one appearance per screen; the web views follow it.
    return act(l, [&](GtkWin*) {
      GtkSettings* s = gtk_settings_get_default();
      if (theme == Theme::system)
        gtk_settings_reset_property(s, "gtk-application-prefer-dark-theme");
      else
        g_object_set(s, "gtk-application-prefer-dark-theme", theme == Theme::dark, nullptr);
    });
  }
  Result<void> navigate(const std::string& l, const std::string& url) override {
    return act(l, [&](GtkWin* w) {
      WindowOptions o = w->options;
      o.url = url;
      webkit_web_view_load_uri(w->view, page_url(o).c_str());
    });
  }
  Result<std::string> url(const std::string& l) override {
    auto w = find(l);
    if (!w) return std::unexpected(w.error());
    const char* u = webkit_web_view_get_uri((*w)->view);
    return std::string(u ? u : "");
  }
  void snapshot_png(const std::string& l, std::function<void(Result<std::string>)> done) override;
  void set_badge_count(std::uint64_t count) override {
    if (auto w = find("main")) gtk_window_set_urgency_hint((*w)->window, count > 0);
  }
  ListenerId add_window_listener(std::function<void(WindowEvent&)> l) override {
    window_listeners.emplace_back(next_listener, std::move(l));
    return next_listener++;
  }
  ListenerId add_reopen_listener(std::function<void(bool)> l) override {
    reopen_listeners.emplace_back(next_listener, std::move(l));
    return next_listener++;
  }
  void remove_listener(ListenerId id) override {
    std::erase_if(window_listeners, [&](auto& p) { return p.first == id; });
    std::erase_if(reopen_listeners, [&](auto& p) { return p.first == id; });
  }
  void fire(WindowEvent& e) {
    auto copy = window_listeners;
    for (auto& [id, l] : copy) l(e);
  }
  void reopen() {
    bool any_visible = false;
    for (auto& [l, w] : wins) any_visible |= gtk_widget_get_visible(GTK_WIDGET(w->window));
    auto copy = reopen_listeners;
    for (auto& [id, l] : copy) l(any_visible);
  }

  // --- Emitter (any thread) ---
  void emit_raw(const std::string& name, std::string payload_json, EventTarget target) override {
    const std::size_t size = name.size() + payload_json.size();
    in_flight += size;
    loop->post([this, name, payload = std::move(payload_json), target = std::move(target), size] {
      for (auto& [label, w] : wins) {
        if (!w->bridge || (target.label && *target.label != label)) continue;
        if (!is_our_page(webkit_web_view_get_uri(w->view))) continue;
        deliver(*w, name, payload, size);
      }
      in_flight -= size;
    });
  }
  std::size_t backlog() const override { return in_flight.load() + slowest.load(); }
  // One page per label here: each window's own queue sets the pace of what it
  // shows; output for every window waits for the slowest.
  std::size_t stream_backlog(const EventTarget& target) const override {
    return target.label ? in_flight.load() + pace.of(target) : backlog();
  }

  // Main thread. WebKit queues the calls of a page that does not run them; one
  // that has stopped running them (see SendBacklog) when more comes is started
  // afresh. A large event it is still running costs it nothing.
  void deliver(GtkWin& w, const std::string& name, const std::string& payload, std::size_t size) {
    const auto now = SendBacklog::Clock::now();
    if (w.link->backlog.stalled(now, w.link->handed.empty() ? 0 : w.link->handed.front())) {
      std::fprintf(stderr, "window %s stopped taking events; its page is loaded again\n", w.label.c_str());
      restart_page(w);
      return;
    }
    w.link->backlog.add(size, now);
    w.link->handed.push_back(size);
    queues_changed();
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", name.c_str());
    g_variant_dict_insert(&args, "payload", "s", payload.c_str());
    struct Sent {
      Impl* host;
      std::shared_ptr<PageLink> link;
      std::size_t size;
    };
    // The call takes a reference of its own: ours, sunk from the floating one,
    // goes once the call is made, or every payload would stay for good.
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
    webkit_web_view_call_async_javascript_function(
        w.view, "if (window.__KORVANE_EVENT__) window.__KORVANE_EVENT__(name, JSON.parse(payload));", -1, arguments,
        nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
          if (JSCValue* v =
                  webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, nullptr)) {
            g_object_unref(v);
          }
          sent->link->backlog.take(sent->size, SendBacklog::Clock::now());
          if (!sent->link->handed.empty()) sent->link->handed.pop_front();
          sent->host->queues_changed();
        },
        new Sent{this, w.link, size});
    g_variant_unref(arguments);
  }
  // A new page in the window: calls of the old one are dropped before they run,
  // and what it was sent no longer counts.
  void renew_link(GtkWin& w) {
    w.link->page->end();
    w.link = std::make_shared<PageLink>(options.page_stall_grace);
    queues_changed();
  }
  void restart_page(GtkWin& w) {
    renew_link(w);
    webkit_web_view_terminate_web_process(w.view);
    webkit_web_view_load_uri(w.view, page_url(w.options).c_str());
  }
  void queues_changed() {
    std::size_t most = 0;
    pace_count.clear();
    for (auto& [l, w] : wins) {
      most = std::max(most, w->link->backlog.queued());
      if (w->bridge) pace_count.page(l, w->link->backlog.queued());
    }
    slowest.store(most);
    pace.publish(pace_count);
  }
  // Bytes of events posted to main and not yet handed to a web view, and the most
  // a page has been handed and not yet run.
  std::atomic<std::size_t> in_flight{0};
  std::atomic<std::size_t> slowest{0};
  StreamPace pace;
  StreamPace::Count pace_count;  // filled afresh by queues_changed()

  // --- HostOperations (main thread) ---
  void call(const std::string& op, const std::string& label, const json& args, BridgeReply reply) override;
};

GtkWin* GtkHost::Impl::win_of_view(WebKitWebView* view) {
  for (auto& [l, w] : wins) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

void GtkHost::Impl::on_page_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto decoded = percent_decode_path(path);
  auto served = decoded && self->options.assets ? serve_asset(*self->options.assets, *decoded) : std::nullopt;
  if (!served) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const auto size = static_cast<gint64>(served->body.size());
  GInputStream* stream = stream_of(std::move(served->body));
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, size);
  // WebKit wants the bare media type here; the charset goes in the header.
  const std::string media = served->content_type.substr(0, served->content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(res, media.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  if (served->path.ends_with(".html")) {
    soup_message_headers_append(headers, "Content-Security-Policy", self->options.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(res, headers);
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
  g_object_unref(stream);
}

void GtkHost::Impl::on_artifact_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  auto fail = [&](GIOErrorEnum code, const char* text) {
    GError* err = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  };
  // Only our own page in our own app windows may read artifact files.
  GtkWin* win = self->win_of_view(webkit_uri_scheme_request_get_web_view(request));
  if (!win || !win->bridge || !is_our_page(webkit_web_view_get_uri(win->view)) || !self->options.artifacts_root) {
    return fail(G_IO_ERROR_PERMISSION_DENIED, "forbidden");
  }
  auto decoded = percent_decode_path(webkit_uri_scheme_request_get_path(request));
  if (!decoded) return fail(G_IO_ERROR_INVALID_ARGUMENT, "bad path");
  auto file = self->open_artifact(*decoded);
  if (!file) {
    return fail(file.error() == kConfinedForbidden ? G_IO_ERROR_PERMISSION_DENIED : G_IO_ERROR_NOT_FOUND,
                file.error().c_str());
  }
  // The type from the first bytes; the body is streamed by WebKit off the loop.
  char head[4096];
  const ssize_t got = ::pread(file->fd.get(), head, sizeof head, 0);
  const std::string type = asset_content_type(file->name, std::string_view(head, got > 0 ? std::size_t(got) : 0));
  const auto size = static_cast<gint64>(file->size);
  GInputStream* stream = g_unix_input_stream_new(file->fd.release(), TRUE);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(res, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "korvane://app");
  // The agents' content never runs script next to the bridge: an html artifact's
  // own scripts run in an opaque origin, anything else runs none.
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(artifact_content_policy(type)).c_str());
  webkit_uri_scheme_response_set_http_headers(res, headers);
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
  g_object_unref(stream);
}

void GtkHost::Impl::init_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (options.website_data) {
    const auto base = options.website_data->string();
    data = webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(), "base-cache-directory",
                                           (base + "/cache").c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  app_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(app_context, kPageScheme, on_page_request, this, nullptr);
  webkit_web_context_register_uri_scheme(app_context, kArtifactScheme, on_artifact_request, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(app_context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kArtifactScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kArtifactScheme);
  g_signal_connect(app_context, "download-started", G_CALLBACK(on_download_started), this);
}

void GtkHost::Impl::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
  ask_where_to_save(download);
  auto* self = static_cast<Impl*>(self_ptr);
  GtkWin* win = self->win_of_view(webkit_download_get_web_view(download));
  if (!win || !win->options.on_download) return;
  auto handler = std::make_shared<std::function<void(const DownloadEvent&)>>(win->options.on_download);
  WebKitURIRequest* req = webkit_download_get_request(download);
  auto url = std::make_shared<std::string>(req ? webkit_uri_request_get_uri(req) : "");
  auto failed = std::make_shared<bool>(false);
  g_object_set_data_full(G_OBJECT(download), "korvane-dl", new std::tuple(handler, url, failed), [](gpointer p) {
    delete static_cast<std::tuple<decltype(handler), decltype(url), decltype(failed)>*>(p);
  });
  using Data = std::tuple<decltype(handler), decltype(url), decltype(failed)>;
  g_signal_connect(download, "created-destination", to_cb(+[](WebKitDownload* d, const char* dest, gpointer) {
                     auto* data = static_cast<Data*>(g_object_get_data(G_OBJECT(d), "korvane-dl"));
                     if (!data) return;
                     char* path = g_filename_from_uri(dest, nullptr, nullptr);
                     DownloadEvent e{DownloadEvent::Kind::requested, *std::get<1>(*data),
                                     path ? std::optional<std::filesystem::path>(path) : std::nullopt, false};
                     g_free(path);
                     (*std::get<0>(*data))(e);
                   }),
                   nullptr);
  g_signal_connect(download, "failed", to_cb(+[](WebKitDownload* d, GError*, gpointer) {
                     auto* data = static_cast<Data*>(g_object_get_data(G_OBJECT(d), "korvane-dl"));
                     if (data) *std::get<2>(*data) = true;
                   }),
                   nullptr);
  g_signal_connect(download, "finished", to_cb(+[](WebKitDownload* d, gpointer) {
                     auto* data = static_cast<Data*>(g_object_get_data(G_OBJECT(d), "korvane-dl"));
                     if (!data) return;
                     const char* dest = webkit_download_get_destination(d);
                     char* path = dest ? g_filename_from_uri(dest, nullptr, nullptr) : nullptr;
                     DownloadEvent e{DownloadEvent::Kind::finished, *std::get<1>(*data),
                                     path ? std::optional<std::filesystem::path>(path) : std::nullopt,
                                     !*std::get<2>(*data)};
                     g_free(path);
                     (*std::get<0>(*data))(e);
                   }),
                   nullptr);
}

namespace {

struct MessageCtx {
  GtkHost::Impl* host;
  GtkWin* win;
};

// A reply is the JSON text of {ok} or {error}; the page's bridge unwraps it, so a
// rejection carries the sentence as a plain string. As text, so no value crosses
// between script worlds.
void reply_text(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text) {
  JSCValue* value = jsc_value_new_string(ctx, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void reply_value(WebKitScriptMessageReply* reply, JSCContext* ctx, const CommandResult& result) {
  reply_text(reply, ctx, page_reply(result));
}

// WebKit's reply handle of one call. Released on main however the call ends,
// answered or dropped because its page has gone.
struct HeldReply {
  EventLoop* loop;
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  HeldReply(EventLoop* l, WebKitScriptMessageReply* r, JSCContext* c) : loop(l), reply(r), js(c) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
  }
  ~HeldReply() {
    loop->post([reply = reply, js = js] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* ctx = static_cast<MessageCtx*>(data);
  GtkWin* win = ctx->win;
  JSCContext* js = jsc_value_get_context(value);
  // Only our own page may use the bridge, even in an app window.
  if (!win->bridge || !is_our_page(webkit_web_view_get_uri(win->view))) {
    reply_value(reply, js, std::unexpected(std::string("not allowed")));
    return TRUE;
  }
  // Read as the browser host reads its requests: strictly, and no deeper than
  // any JSON the program takes in.
  char* text = jsc_value_to_json(value, 0);
  auto msg = text ? read_page_call(text)
                  : std::expected<PageCall, std::string>(std::unexpected(std::string("protocol error: not JSON")));
  g_free(text);
  if (!msg) {
    reply_value(reply, js, std::unexpected(std::move(msg.error())));
    return TRUE;
  }
  BridgeCall call;
  call.label = win->label;
  call.own_page = true;
  call.cmd = std::move(msg->cmd);
  call.args = std::move(msg->args);
  call.page = win->link->page;
  auto* host = ctx->host;
  auto held = std::make_shared<HeldReply>(host->loop.get(), reply, js);
  // Replies may come from any thread; WebKit is touched on main only.
  call.reply = [host, held](CommandResult result) {
    host->loop->post([held, result = std::move(result)] { reply_value(held->reply, held->js, result); });
  };
  // Written text is joined on the replying thread; the loop only hands it over.
  call.reply_raw = [host, held](RawResult result) {
    host->loop->post([held, text = page_reply_raw(result)] { reply_text(held->reply, held->js, text); });
  };
  if (host->bridge) {
    host->bridge(std::move(call));
  } else {
    call.reply(std::unexpected("Command " + call.cmd + " not found"));
  }
  return TRUE;
}

}  // namespace

Result<void> GtkHost::Impl::create(const WindowOptions& o) {
  if (wins.contains(o.label)) return std::unexpected("a window with label `" + o.label + "` already exists");
  auto w = std::make_unique<GtkWin>();
  w->link = std::make_shared<PageLink>(options.page_stall_grace);
  w->label = o.label;
  w->options = o;
  w->bridge = bridge_allowed(o.label, o.app_page);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (w->bridge) {
    // The window's label (and the secondary window id set by the caller's own
    // init script) before any page script runs; values go in as JSON literals.
    std::string script = "window.__KORVANE_LABEL__ = " + js_string_literal(o.label) + ";\n";
    if (o.init_script) script += *o.init_script;
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    // WebKit offers the handler to every frame; a nested frame loses it before
    // any of its own script runs.
    us = webkit_user_script_new(
        "if (window !== window.top && window.webkit) {"
        " const gone = {get: () => undefined, configurable: false};"
        " Object.defineProperty(Object.getPrototypeOf(window.webkit), 'messageHandlers', gone);"
        " if (window.UserMessageHandler) Object.defineProperty(UserMessageHandler.prototype, 'postMessage',"
        " {value: () => Promise.reject(new Error('not allowed')), configurable: false, writable: false});"
        "}",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "korvane", nullptr);
    g_signal_connect_data(
        ucm, "script-message-with-reply-received::korvane", G_CALLBACK(on_script_message),
        new MessageCtx{this, w.get()}, [](gpointer p, GClosure*) { delete static_cast<MessageCtx*>(p); },
        GConnectFlags(0));
  }
  WebKitWebContext* context = o.app_page ? app_context : webkit_web_context_new_ephemeral();
  w->view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  if (!o.app_page) {
    // The in-app browser's downloads ask where to go, as the app's own do.
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
    g_object_unref(context);
  }
  g_object_unref(ucm);
  if (o.app_page) paint_page_background(w->view);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  if (w->bridge) {
    GtkWin* self_win = w.get();
    auto renew = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
      auto* c = static_cast<MessageCtx*>(data);
      if (event == WEBKIT_LOAD_STARTED) c->host->renew_link(*c->win);
    };
    g_signal_connect_data(
        w->view, "load-changed", to_cb(renew), new MessageCtx{this, self_win},
        [](gpointer p, GClosure*) { delete static_cast<MessageCtx*>(p); }, GConnectFlags(0));
  }

  if (w->bridge) {
    // Dropped files reach the page as paths, which WebKit does not give it.
    watch_file_drops(w->view, [this, self_win = w.get()](const std::vector<std::string>& paths, int x, int y) {
      ordered_json payload = ordered_json::object();
      payload["paths"] = paths;
      payload["x"] = x;
      payload["y"] = y;
      std::string text = dump_compact(payload);
      deliver(*self_win, "host:drop", text, text.size());
    });
  }

  if (o.app_page) {
    // App windows stay on our page: navigation elsewhere is refused.
    g_signal_connect(
        w->view, "decide-policy",
        to_cb(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
          if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Frames may show artifacts; the window itself only ever shows our page.
            auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) return FALSE;
            if (is_our_page(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r)))) {
              return FALSE;
            }
            webkit_policy_decision_ignore(d);
            return TRUE;
          }
          auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
          const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
          const std::string scheme = scheme_of(uri ? uri : "");
          if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
              (scheme == kPageScheme || scheme == kArtifactScheme || scheme == "about" || scheme == "blob")) {
            return FALSE;
          }
          webkit_policy_decision_ignore(d);
          return TRUE;
        }),
        nullptr);
    // What still reaches the main frame (about:blank, about:srcdoc) or fails in
    // it (a refused or missing file) brings our page back rather than a blank
    // or error page the window could not leave.
    g_signal_connect_data(
        w->view, "load-changed", to_cb(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
          auto* c = static_cast<MessageCtx*>(data);
          if (event == WEBKIT_LOAD_COMMITTED && !is_our_page(webkit_web_view_get_uri(view))) {
            webkit_web_view_load_uri(view, page_url(c->win->options).c_str());
          }
        }),
        new MessageCtx{this, w.get()}, [](gpointer p, GClosure*) { delete static_cast<MessageCtx*>(p); },
        GConnectFlags(0));
    g_signal_connect_data(
        w->view, "load-failed",
        to_cb(+[](WebKitWebView* view, WebKitLoadEvent, const char* failing, GError*, gpointer data) -> gboolean {
          auto* c = static_cast<MessageCtx*>(data);
          const std::string entry = page_url(c->win->options);
          // Our own entry failing would only fail again: WebKit's page says why.
          if (failing && entry == failing) return FALSE;
          webkit_web_view_load_uri(view, entry.c_str());
          return TRUE;
        }),
        new MessageCtx{this, w.get()}, [](gpointer p, GClosure*) { delete static_cast<MessageCtx*>(p); },
        GConnectFlags(0));
  }

  GtkWidget* window = gtk_application_window_new(app);
  w->window = GTK_WINDOW(window);
  gtk_window_set_title(w->window, o.title.c_str());
  gtk_window_set_default_size(w->window, int(o.width), int(o.height));
  if (o.min_width || o.min_height) {
    GdkGeometry hints{};
    hints.min_width = int(o.min_width.value_or(1));
    hints.min_height = int(o.min_height.value_or(1));
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  w->box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(w->box, GTK_WIDGET(w->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->box));

  GtkWin* raw = w.get();
  g_object_set_data(G_OBJECT(window), "korvane-label", raw);
  g_signal_connect(window, "delete-event", to_cb(+[](GtkWidget* widget, GdkEvent*, gpointer self_ptr) -> gboolean {
                     auto* self = static_cast<Impl*>(self_ptr);
                     auto* win = static_cast<GtkWin*>(g_object_get_data(G_OBJECT(widget), "korvane-label"));
                     WindowEvent e{WindowEvent::Kind::close_requested, win->label, false};
                     self->fire(e);
                     return e.prevent_close ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(window, "destroy", to_cb(+[](GtkWidget* widget, gpointer self_ptr) {
                     auto* self = static_cast<Impl*>(self_ptr);
                     auto* win = static_cast<GtkWin*>(g_object_get_data(G_OBJECT(widget), "korvane-label"));
                     const std::string label = win->label;
                     win->link->page->end();
                     self->wins.erase(label);
                     self->queues_changed();
                     WindowEvent e{WindowEvent::Kind::destroyed, label, false};
                     self->fire(e);
                   }),
                   this);
  g_signal_connect(window, "configure-event", to_cb(+[](GtkWidget* widget, GdkEvent*, gpointer self_ptr) -> gboolean {
                     auto* self = static_cast<Impl*>(self_ptr);
                     auto* win = static_cast<GtkWin*>(g_object_get_data(G_OBJECT(widget), "korvane-label"));
                     WindowEvent e{WindowEvent::Kind::moved, win->label, false};
                     self->fire(e);
                     e.kind = WindowEvent::Kind::resized;
                     self->fire(e);
                     return FALSE;
                   }),
                   this);

  wins.emplace(o.label, std::move(w));
  if (o.label == "main" && menus) menus->attach_main(raw->window, raw->box);
  webkit_web_view_load_uri(raw->view, page_url(o).c_str());
  gtk_widget_show_all(window);
  if (!o.visible) gtk_widget_hide(window);
  if (o.maximized) gtk_window_maximize(raw->window);
  if (o.focused && o.visible) gtk_window_present(raw->window);
  return {};
}

void GtkHost::Impl::snapshot_png(const std::string& l, std::function<void(Result<std::string>)> done) {
  auto w = find(l);
  if (!w) return done(std::unexpected(w.error()));
  auto* cb = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_get_snapshot(
      (*w)->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> done(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* err = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &err);
        if (!surface) {
          std::string why = err ? err->message : "no image";
          if (err) g_error_free(err);
          return (*done)(std::unexpected(why));
        }
        std::string png;
        auto status = cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* bytes, unsigned int n) -> cairo_status_t {
              static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), n);
              return CAIRO_STATUS_SUCCESS;
            },
            &png);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS || png.empty()) return (*done)(std::unexpected(std::string("no image")));
        (*done)(std::move(png));
      },
      cb);
}

void GtkHost::Impl::call(const std::string& op, const std::string& label, const json& args, BridgeReply reply) {
  auto w = find(label);
  if (!w) return reply(std::unexpected(w.error()));
  GtkWindow* window = (*w)->window;
  auto text = [&](const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (op == "set_title") {
    gtk_window_set_title(window, text("title").c_str());
    return reply(json(nullptr));
  }
  if (op == "title") return reply(json(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
  if (op == "is_focused") return reply(json(static_cast<bool>(gtk_window_is_active(window))));
  if (op == "is_maximized") return reply(json(static_cast<bool>(gtk_window_is_maximized(window))));
  if (op == "toggle_maximize") {
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    return reply(json(nullptr));
  }
  if (op == "start_drag") {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    }
    return reply(json(nullptr));
  }
  if (op == "notification_permission") return reply(json(true));
  if (op == "dialog_message") {
    const std::string kind = text("kind");
    const bool ask = kind == "ask" || kind == "confirm";
    GtkWidget* dlg =
        gtk_message_dialog_new(window, GTK_DIALOG_MODAL,
                               kind == "error" ? GTK_MESSAGE_ERROR
                               : ask           ? GTK_MESSAGE_QUESTION
                                               : GTK_MESSAGE_INFO,
                               ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text("message").c_str());
    if (!text("title").empty()) gtk_window_set_title(GTK_WINDOW(dlg), text("title").c_str());
    auto* r = new BridgeReply(std::move(reply));
    g_signal_connect(dlg, "response", to_cb(+[](GtkDialog* d, int response, gpointer data) {
                       std::unique_ptr<BridgeReply> r(static_cast<BridgeReply*>(data));
                       gtk_widget_destroy(GTK_WIDGET(d));
                       (*r)(json(response == GTK_RESPONSE_OK));
                     }),
                     r);
    gtk_widget_show(dlg);
    return;
  }
  if (op == "dialog_open" || op == "dialog_save") {
    const bool save = op == "dialog_save";
    const bool folder = args.value("directory", false);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(text("title").empty() ? nullptr : text("title").c_str(), window,
                                    save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                    : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                             : GTK_FILE_CHOOSER_ACTION_OPEN,
                                    nullptr, nullptr);
    if (!text("defaultPath").empty()) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), text("defaultPath").c_str());
    }
    auto* r = new BridgeReply(std::move(reply));
    g_signal_connect(chooser, "response", to_cb(+[](GtkNativeDialog* d, int response, gpointer data) {
                       std::unique_ptr<BridgeReply> r(static_cast<BridgeReply*>(data));
                       json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                         if (name) result = name;
                         g_free(name);
                       }
                       g_object_unref(d);
                       (*r)(result);
                     }),
                     r);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return;
  }
  reply(std::unexpected(op + " is not available"));
}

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
