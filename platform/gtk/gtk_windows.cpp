#include "platform/gtk/gtk_drop.h"
#include "platform/gtk/gtk_host_impl.h"

namespace korvane::platform {

namespace {

std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  return colon == std::string_view::npos ? "" : std::string(uri.substr(0, colon));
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

GtkWin* GtkHost::Impl::win_of_view(WebKitWebView* view) {
  for (auto& [l, w] : wins) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

std::vector<std::string> GtkHost::Impl::labels() {
  std::vector<std::string> out;
  for (auto& [l, w] : wins) out.push_back(l);
  return out;
}

Result<GtkWin*> GtkHost::Impl::find(const std::string& label) {
  auto it = wins.find(label);
  if (it == wins.end()) return std::unexpected("window not found: " + label);
  return it->second.get();
}

Result<void> GtkHost::Impl::show(const std::string& l) {
  return act(l, [](GtkWin* w) { gtk_widget_show(GTK_WIDGET(w->window)); });
}

Result<void> GtkHost::Impl::hide(const std::string& l) {
  return act(l, [](GtkWin* w) { gtk_widget_hide(GTK_WIDGET(w->window)); });
}

Result<void> GtkHost::Impl::unminimize(const std::string& l) {
  return act(l, [](GtkWin* w) { gtk_window_deiconify(w->window); });
}

Result<void> GtkHost::Impl::focus(const std::string& l) {
  return act(l, [](GtkWin* w) { gtk_window_present(w->window); });
}

Result<bool> GtkHost::Impl::is_focused(const std::string& l) {
  auto w = find(l);
  if (!w) return std::unexpected(w.error());
  return static_cast<bool>(gtk_window_is_active((*w)->window));
}

Result<void> GtkHost::Impl::close(const std::string& l) {
  // The same path as the close button: delete-event, then destroy.
  return act(l, [](GtkWin* w) { gtk_window_close(w->window); });
}

Result<std::string> GtkHost::Impl::title(const std::string& l) {
  auto w = find(l);
  if (!w) return std::unexpected(w.error());
  const char* t = gtk_window_get_title((*w)->window);
  return std::string(t ? t : "");
}

Result<void> GtkHost::Impl::set_title(const std::string& l, const std::string& t) {
  return act(l, [&](GtkWin* w) { gtk_window_set_title(w->window, t.c_str()); });
}

Result<WindowFrame> GtkHost::Impl::frame(const std::string& l) {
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

Result<void> GtkHost::Impl::set_inner_size(const std::string& l, double width, double height) {
  return act(l, [&](GtkWin* w) { gtk_window_resize(w->window, int(width), int(height)); });
}

Result<void> GtkHost::Impl::set_position(const std::string& l, double x, double y) {
  return act(l, [&](GtkWin* w) { gtk_window_move(w->window, int(x), int(y)); });
}

Result<void> GtkHost::Impl::set_maximized(const std::string& l, bool m) {
  return act(l, [&](GtkWin* w) { m ? gtk_window_maximize(w->window) : gtk_window_unmaximize(w->window); });
}

Result<void> GtkHost::Impl::set_fullscreen(const std::string& l, bool f) {
  return act(l, [&](GtkWin* w) { f ? gtk_window_fullscreen(w->window) : gtk_window_unfullscreen(w->window); });
}

Result<void> GtkHost::Impl::set_theme(const std::string& l, Theme theme) {
  // GTK keeps one appearance per screen; the web views follow it.
  return act(l, [&](GtkWin*) {
    GtkSettings* s = gtk_settings_get_default();
    if (theme == Theme::system)
      gtk_settings_reset_property(s, "gtk-application-prefer-dark-theme");
    else
      g_object_set(s, "gtk-application-prefer-dark-theme", theme == Theme::dark, nullptr);
  });
}

Result<void> GtkHost::Impl::navigate(const std::string& l, const std::string& url) {
  return act(l, [&](GtkWin* w) {
    WindowOptions o = w->options;
    o.url = url;
    webkit_web_view_load_uri(w->view, page_url(o).c_str());
  });
}

Result<std::string> GtkHost::Impl::url(const std::string& l) {
  auto w = find(l);
  if (!w) return std::unexpected(w.error());
  const char* u = webkit_web_view_get_uri((*w)->view);
  return std::string(u ? u : "");
}

void GtkHost::Impl::set_badge_count(std::uint64_t count) {
  if (auto w = find("main")) gtk_window_set_urgency_hint((*w)->window, count > 0);
}

ListenerId GtkHost::Impl::add_window_listener(std::function<void(WindowEvent&)> l) {
  window_listeners.emplace_back(next_listener, std::move(l));
  return next_listener++;
}

ListenerId GtkHost::Impl::add_reopen_listener(std::function<void(bool)> l) {
  reopen_listeners.emplace_back(next_listener, std::move(l));
  return next_listener++;
}

void GtkHost::Impl::remove_listener(ListenerId id) {
  std::erase_if(window_listeners, [&](auto& p) { return p.first == id; });
  std::erase_if(reopen_listeners, [&](auto& p) { return p.first == id; });
}

void GtkHost::Impl::fire(WindowEvent& e) {
  auto copy = window_listeners;
  for (auto& [id, l] : copy) l(e);
}

void GtkHost::Impl::reopen() {
  bool any_visible = false;
  for (auto& [l, w] : wins) any_visible |= gtk_widget_get_visible(GTK_WIDGET(w->window));
  auto copy = reopen_listeners;
  for (auto& [id, l] : copy) l(any_visible);
}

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

}  // namespace korvane::platform
