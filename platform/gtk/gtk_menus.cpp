#include "platform/gtk/gtk_menus.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include <libayatana-appindicator/app-indicator.h>

#include "platform/gtk/gtk_host.h"

namespace korvane::platform {

// G_CALLBACK for a lambda turned into a function pointer (the macro cannot take
// the commas inside a lambda).
template <class F>
static GCallback to_cb(F* f) {
  return reinterpret_cast<GCallback>(f);
}

std::optional<std::string> gtk_accelerator(std::string_view text) {
  auto acc = parse_accelerator(text);
  if (!acc) return std::nullopt;
  std::string out;
  if (acc->primary || acc->ctrl) out += "<Control>";
  if (acc->primary || acc->shift) out += "<Shift>";
  if (acc->alt) out += "<Alt>";
  if (acc->super) out += "<Super>";
  static const std::map<std::string, std::string> names = {{"Space", "space"},
                                                           {"Tab", "Tab"},
                                                           {"Enter", "Return"},
                                                           {"Escape", "Escape"},
                                                           {"Backspace", "BackSpace"},
                                                           {"Delete", "Delete"},
                                                           {"Insert", "Insert"},
                                                           {"Home", "Home"},
                                                           {"End", "End"},
                                                           {"PageUp", "Page_Up"},
                                                           {"PageDown", "Page_Down"},
                                                           {"Up", "Up"},
                                                           {"Down", "Down"},
                                                           {"Left", "Left"},
                                                           {"Right", "Right"},
                                                           {"/", "slash"},
                                                           {"+", "plus"},
                                                           {"-", "minus"},
                                                           {"=", "equal"},
                                                           {",", "comma"},
                                                           {".", "period"},
                                                           {";", "semicolon"},
                                                           {"'", "apostrophe"},
                                                           {"[", "bracketleft"},
                                                           {"]", "bracketright"},
                                                           {"\\", "backslash"},
                                                           {"`", "grave"}};
  const std::string& key = acc->key;
  if (auto it = names.find(key); it != names.end()) {
    out += it->second;
  } else if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  } else {
    out += key;  // digits, F1..F24
  }
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(out.c_str(), &keyval, &mods);
  if (keyval == 0) return std::nullopt;
  return out;
}

// --- menus ------------------------------------------------------------------------

ListenerId GtkMenus::add_listener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(mu_);
  listeners_.emplace_back(next_, std::move(listener));
  return next_++;
}

void GtkMenus::remove_listener(ListenerId id) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](auto& p) { return p.first == id; });
}

void GtkMenus::picked(const std::string& id) {
  decltype(listeners_) copy;
  {
    std::lock_guard lock(mu_);
    copy = listeners_;
  }
  for (auto& [lid, l] : copy) l(id);
}

void GtkMenus::standard(StandardItem which) {
  GtkWindow* active = nullptr;
  for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
    if (gtk_window_is_active(GTK_WINDOW(l->data))) active = GTK_WINDOW(l->data);
  }
  WebKitWebView* view = nullptr;
  if (active) {
    for (GtkWidget* w = gtk_window_get_focus(active); w; w = gtk_widget_get_parent(w)) {
      if (WEBKIT_IS_WEB_VIEW(w)) view = WEBKIT_WEB_VIEW(w);
    }
  }
  auto edit = [&](const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
  };
  switch (which) {
    case StandardItem::quit:
      if (quit_) quit_();
      break;
    case StandardItem::undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardItem::redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardItem::cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardItem::copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardItem::paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardItem::select_all:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardItem::minimize:
      if (active) gtk_window_iconify(active);
      break;
    case StandardItem::zoom:
      if (active) gtk_window_is_maximized(active) ? gtk_window_unmaximize(active) : gtk_window_maximize(active);
      break;
    case StandardItem::fullscreen:
      if (active) {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(active));
        const bool full = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN);
        full ? gtk_window_unfullscreen(active) : gtk_window_fullscreen(active);
      }
      break;
    default:
      break;  // Hide, Hide Others and Show All have no meaning on Linux desktops.
  }
}

namespace {

struct StandardText {
  const char* text;
  const char* accel;  // the primary modifier is Ctrl+Shift here; the web view keeps plain Ctrl
};

StandardText standard_text(StandardItem s) {
  switch (s) {
    case StandardItem::quit:
      return {"Quit Korvane", "<Control><Shift>q"};
    case StandardItem::undo:
      return {"Undo", nullptr};
    case StandardItem::redo:
      return {"Redo", nullptr};
    case StandardItem::cut:
      return {"Cut", nullptr};
    case StandardItem::copy:
      return {"Copy", nullptr};
    case StandardItem::paste:
      return {"Paste", nullptr};
    case StandardItem::select_all:
      return {"Select All", nullptr};
    case StandardItem::minimize:
      return {"Minimize", "<Control><Shift>m"};
    case StandardItem::zoom:
      return {"Zoom", nullptr};
    case StandardItem::fullscreen:
      return {"Toggle Full Screen", "F11"};
    default:
      return {nullptr, nullptr};
  }
}

}  // namespace

GtkWidget* GtkMenus::build_item(const MenuItem& item, GtkAccelGroup* accel) {
  GtkWidget* w = nullptr;
  switch (item.kind) {
    case MenuItem::Kind::separator:
      return gtk_separator_menu_item_new();
    case MenuItem::Kind::submenu: {
      w = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), build(item.items, accel));
      break;
    }
    case MenuItem::Kind::standard: {
      auto st = standard_text(item.standard);
      if (!st.text) return nullptr;
      w = gtk_menu_item_new_with_label(st.text);
      if (accel && st.accel) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(st.accel, &key, &mods);
        gtk_widget_add_accelerator(w, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
      }
      auto* data = new std::pair<GtkMenus*, StandardItem>(this, item.standard);
      g_signal_connect_data(
          w, "activate", to_cb(+[](GtkMenuItem*, gpointer p) {
            auto* d = static_cast<std::pair<GtkMenus*, StandardItem>*>(p);
            d->first->standard(d->second);
          }),
          data, [](gpointer p, GClosure*) { delete static_cast<std::pair<GtkMenus*, StandardItem>*>(p); },
          GConnectFlags(0));
      return w;
    }
    case MenuItem::Kind::check:
      w = gtk_check_menu_item_new_with_label(item.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
      break;
    default:
      w = gtk_menu_item_new_with_label(item.text.c_str());
  }
  gtk_widget_set_sensitive(w, item.enabled);
  if (accel && item.accelerator) {
    if (auto text = gtk_accelerator(*item.accelerator)) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(text->c_str(), &key, &mods);
      gtk_widget_add_accelerator(w, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
    }
  } else if (item.accelerator) {
    // Popup menus show the shortcut without owning it.
    if (auto text = gtk_accelerator(*item.accelerator)) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(text->c_str(), &key, &mods);
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
      if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
  }
  if (item.kind != MenuItem::Kind::submenu && !item.id.empty()) {
    auto* data = new std::pair<GtkMenus*, std::string>(this, item.id);
    g_signal_connect_data(
        w, "activate", to_cb(+[](GtkMenuItem* self, gpointer p) {
          if (g_object_get_data(G_OBJECT(self), "korvane-quiet")) return;
          auto* d = static_cast<std::pair<GtkMenus*, std::string>*>(p);
          d->first->picked(d->second);
        }),
        data, [](gpointer p, GClosure*) { delete static_cast<std::pair<GtkMenus*, std::string>*>(p); },
        GConnectFlags(0));
  }
  return w;
}

GtkWidget* GtkMenus::build(const std::vector<MenuItem>& items, GtkAccelGroup* accel) {
  GtkWidget* menu = gtk_menu_new();
  if (accel) gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  for (const auto& item : items) {
    if (GtkWidget* w = build_item(item, accel)) gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);
  return menu;
}

void GtkMenus::install_bar() {
  if (!have_bar_ || !main_) return;
  if (bar_) gtk_widget_destroy(bar_);
  if (!accel_) {
    accel_ = gtk_accel_group_new();
    gtk_window_add_accel_group(main_, accel_);
  }
  bar_ = gtk_menu_bar_new();
  for (const auto& sub : bar_items_) {
    if (GtkWidget* w = build_item(sub, accel_)) gtk_menu_shell_append(GTK_MENU_SHELL(bar_), w);
  }
  gtk_box_pack_start(main_box_, bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
}

Result<void> GtkMenus::set_menu_bar(std::vector<MenuItem> menus) {
  bar_items_ = std::move(menus);
  have_bar_ = true;
  install_bar();
  return {};
}

void GtkMenus::attach_main(GtkWindow* window, GtkBox* box) {
  main_ = window;
  main_box_ = box;
  accel_ = nullptr;
  bar_ = nullptr;
  g_signal_connect(window, "destroy", to_cb(+[](GtkWidget*, gpointer self) {
                     auto* m = static_cast<GtkMenus*>(self);
                     m->main_ = nullptr;
                     m->main_box_ = nullptr;
                     m->bar_ = nullptr;
                     m->accel_ = nullptr;
                   }),
                   this);
  install_bar();
}

Result<void> GtkMenus::popup(const std::string& window_label, std::vector<MenuItem> items) {
  auto [window, view] = lookup_ ? lookup_(window_label) : std::pair<GtkWindow*, WebKitWebView*>{nullptr, nullptr};
  if (!window || !view) return std::unexpected("window not found: " + window_label);
  GtkWidget* menu = build(items, nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), nullptr);
  g_signal_connect(menu, "deactivate", to_cb(+[](GtkMenuShell* shell, gpointer) {
                     // Destroyed after the pick's activate has run.
                     g_idle_add(
                         [](gpointer m) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(view));
  if (!gw) return std::unexpected(std::string("the window is not shown"));
  int x = 0, y = 0;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    gdk_window_get_device_position(gw, pointer, &x, &y, nullptr);
  }
  GdkRectangle rect{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gw, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return {};
}

// --- tray --------------------------------------------------------------------------

Result<GtkTray::Item*> GtkTray::find(const std::string& id) {
  auto it = items_.find(id);
  if (it == items_.end()) return std::unexpected("no tray item " + id);
  return &it->second;
}

void GtkTray::install_menu(Item& item, const std::vector<MenuItem>& menu) {
  item.menu = gtk_menu_new();
  item.rows.clear();
  for (const auto& entry : menu) {
    GtkWidget* w = nullptr;
    if (entry.kind == MenuItem::Kind::separator) {
      w = gtk_separator_menu_item_new();
    } else {
      GtkWidget* sub = menus_.build({entry}, nullptr);
      GList* children = gtk_container_get_children(GTK_CONTAINER(sub));
      w = children ? GTK_WIDGET(children->data) : nullptr;
      g_list_free(children);
      if (w) {
        g_object_ref(w);
        gtk_container_remove(GTK_CONTAINER(sub), w);
      }
      gtk_widget_destroy(sub);
      if (!w) continue;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(item.menu), w);
    if (entry.kind != MenuItem::Kind::separator) g_object_unref(w);
    item.rows.push_back(w);
  }
  gtk_widget_show_all(item.menu);
  app_indicator_set_menu(APP_INDICATOR(item.indicator), GTK_MENU(item.menu));
}

Result<void> GtkTray::create(const TrayOptions& options) {
  if (items_.contains(options.id)) return std::unexpected("tray item " + options.id + " exists");
  // The indicator takes its icon from a theme folder: the picture goes into a
  // private runtime folder of this process.
  const char* runtime = g_get_user_runtime_dir();
  std::filesystem::path dir = std::filesystem::path(runtime) / ("korvane-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  const std::string name = "korvane-tray-" + options.id;
  std::ofstream(dir / (name + ".png"), std::ios::binary) << options.icon_png;
  AppIndicator* ind = app_indicator_new_with_path(options.id.c_str(), name.c_str(),
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
  app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
  Item item;
  item.indicator = ind;
  install_menu(item, options.menu);
  items_.emplace(options.id, std::move(item));
  return {};
}

bool GtkTray::exists(const std::string& id) { return items_.contains(id); }

Result<void> GtkTray::set_title(const std::string& id, const std::optional<std::string>& title) {
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  app_indicator_set_label(APP_INDICATOR((*item)->indicator), title ? title->c_str() : "", "");
  return {};
}

Result<void> GtkTray::set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) {
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  app_indicator_set_title(APP_INDICATOR((*item)->indicator), tooltip ? tooltip->c_str() : "Korvane");
  return {};
}

Result<void> GtkTray::set_menu(const std::string& id, std::vector<MenuItem> menu) {
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  install_menu(**item, menu);
  return {};
}

Result<void> GtkTray::set_item_text(const std::string& id, std::size_t index, const std::string& text) {
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  if (index >= (*item)->rows.size()) return std::unexpected(std::string("no such menu item"));
  gtk_menu_item_set_label(GTK_MENU_ITEM((*item)->rows[index]), text.c_str());
  return {};
}

Result<void> GtkTray::set_item_checked(const std::string& id, std::size_t index, bool checked) {
  auto item = find(id);
  if (!item) return std::unexpected(item.error());
  if (index >= (*item)->rows.size() || !GTK_IS_CHECK_MENU_ITEM((*item)->rows[index])) {
    return std::unexpected(std::string("no such check item"));
  }
  // GTK activates a check item whose state changes from code; a change made here
  // must not read as the user's pick.
  GtkWidget* w = (*item)->rows[index];
  g_object_set_data(G_OBJECT(w), "korvane-quiet", GINT_TO_POINTER(1));
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
  g_object_set_data(G_OBJECT(w), "korvane-quiet", nullptr);
  return {};
}

// --- clipboard and displays ---------------------------------------------------------

Result<void> GtkClipboardImpl::set_text(const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(), static_cast<gint>(text.size()));
  return {};
}

Result<void> GtkClipboardImpl::set_image(const std::string& encoded) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(encoded.data()), encoded.size(), &err) &&
            gdk_pixbuf_loader_close(loader, &err);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    std::string why = err ? err->message : "not an image";
    if (err) g_error_free(err);
    g_object_unref(loader);
    return std::unexpected(why);
  }
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
  g_object_unref(loader);
  return {};
}

Result<ClipboardContent> GtkClipboardImpl::read() {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  ClipboardContent out;
  if (gchar** uris = gtk_clipboard_wait_for_uris(cb)) {
    for (gchar** u = uris; *u; ++u) {
      if (char* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        out.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
    if (!out.paths.empty()) {
      out.kind = ClipboardContent::Kind::files;
      return out;
    }
  }
  const bool text = gtk_clipboard_wait_is_text_available(cb);
  const bool image = gtk_clipboard_wait_is_image_available(cb);
  out.kind = text    ? ClipboardContent::Kind::text
             : image ? ClipboardContent::Kind::image
                     : ClipboardContent::Kind::empty;
  return out;
}

void GtkClipboardImpl::read_async(std::function<void(Result<ClipboardContent>)> done) {
  using Done = std::function<void(Result<ClipboardContent>)>;
  // Files first, then what the offered targets say (as read() decides).
  gtk_clipboard_request_uris(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard* cb, gchar** uris, gpointer p) {
        ClipboardContent out;
        for (gchar** u = uris; u && *u; ++u) {
          if (char* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            out.paths.emplace_back(path);
            g_free(path);
          }
        }
        if (!out.paths.empty()) {
          std::unique_ptr<Done> done(static_cast<Done*>(p));
          out.kind = ClipboardContent::Kind::files;
          return (*done)(std::move(out));
        }
        gtk_clipboard_request_targets(
            cb,
            [](GtkClipboard*, GdkAtom* atoms, gint n, gpointer p) {
              std::unique_ptr<Done> done(static_cast<Done*>(p));
              const bool text = atoms && gtk_targets_include_text(atoms, n);
              const bool image = atoms && gtk_targets_include_image(atoms, n, FALSE);
              ClipboardContent out;
              out.kind = text    ? ClipboardContent::Kind::text
                         : image ? ClipboardContent::Kind::image
                                 : ClipboardContent::Kind::empty;
              (*done)(std::move(out));
            },
            p);
      },
      new Done(std::move(done)));
}

Result<std::vector<Display>> GdkDisplays::list() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected(std::string("no display"));
  std::vector<Display> out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);  // already in logical pixels
    Display d;
    const char* model = gdk_monitor_get_model(m);
    d.name = model ? model : "";
    d.bounds = {double(g.x), double(g.y), double(g.width), double(g.height)};
    d.scale = gdk_monitor_get_scale_factor(m);
    d.builtin = d.name.starts_with("eDP") || d.name.starts_with("LVDS");
    out.push_back(std::move(d));
  }
  return out;
}

struct GdkDisplays::ShellWatch {
  GDBusProxy* proxy = nullptr;
  ~ShellWatch() {
    if (proxy) g_object_unref(proxy);
  }
};

GdkDisplays::GdkDisplays() : shell_(std::make_shared<ShellWatch>()) {
  // The proxy keeps the shell's properties and their changes; nothing waits on it.
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.gnome.Shell", "/org/gnome/Shell",
      "org.gnome.Shell", nullptr,
      [](GObject*, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::weak_ptr<ShellWatch>> weak(static_cast<std::weak_ptr<ShellWatch>*>(p));
        GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(res, nullptr);
        if (auto watch = weak->lock())
          watch->proxy = proxy;
        else if (proxy)
          g_object_unref(proxy);
      },
      new std::weak_ptr<ShellWatch>(shell_));
}

std::optional<bool> GdkDisplays::overview_active() {
  if (!shell_->proxy) return std::nullopt;
  GVariant* value = g_dbus_proxy_get_cached_property(shell_->proxy, "OverviewActive");
  if (!value) return std::nullopt;
  std::optional<bool> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(value);
  g_variant_unref(value);
  return out;
}

}  // namespace korvane::platform
