#include "platform/gtk/gtk_drop.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string_view>

#include <webkit2/webkit2.h>

namespace korvane::platform {

std::vector<std::string> local_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> out;
  for (const std::string& uri : uris) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // A file of another machine cannot be opened here.
    if (path && (!host || std::string_view(host) == "localhost")) out.emplace_back(path);
    g_free(host);
    g_free(path);
  }
  return out;
}

namespace {

// One drag at a time reaches a view. WebKit asks for the drag's data while the
// pointer moves over it and again when it is dropped; the drop's point arrives
// with "drag-drop", before or after the data. The paths go out once both are
// known, for that drag only.
struct DropWatch {
  FilesDropped dropped;
  GdkDragContext* drag = nullptr;  // the drag the paths belong to; compared, never dereferenced
  std::optional<std::vector<std::string>> paths;
  std::optional<std::pair<int, int>> point;

  void about(GdkDragContext* context) {
    if (context == drag) return;
    drag = context;
    paths.reset();
    point.reset();
  }
  void flush() {
    if (!paths || !point) return;
    if (!paths->empty()) dropped(*paths, point->first, point->second);
    paths.reset();
    point.reset();
    drag = nullptr;
  }
};

void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  GdkAtom target = gtk_selection_data_get_target(data);
  gchar* name = gdk_atom_name(target);
  const bool uri_list = name && std::string_view(name) == "text/uri-list";
  g_free(name);
  if (!uri_list) return;
  watch->about(context);
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  watch->paths = local_paths(uris);
  watch->flush();
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  watch->about(context);
  watch->point = {x, y};
  watch->flush();
  return FALSE;  // WebKit handles the drop as well
}

}  // namespace

void watch_file_drops(WebKitWebView* view, FilesDropped dropped) {
  auto* watch = new DropWatch{std::move(dropped)};
  const auto free_watch = [](gpointer p, GClosure*) { delete static_cast<DropWatch*>(p); };
  g_signal_connect_data(view, "drag-data-received", G_CALLBACK(on_data), watch, free_watch, GConnectFlags(0));
  g_signal_connect_data(view, "drag-drop", G_CALLBACK(on_drop), watch, nullptr, GConnectFlags(0));
}

}  // namespace korvane::platform
