// The floor the desktop start benchmark (desktop_start_bench.mjs) compares
// with: a WebKitGTK window of the same size showing a static page of rows in
// a sidebar-wide column, on the panel colour, with nothing to load or ask.
#include <gtk/gtk.h>

#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GString* page = g_string_new(
      "<!doctype html><html><body style=\"margin:0;background:#f5f4f0;font:13px sans-serif\">"
      "<div style=\"width:272px;padding:80px 12px\">");
  for (int i = 0; i < 40; i++) g_string_append_printf(page, "<div style=\"height:34px\">agent %d of acme-api</div>", i);
  g_string_append(page, "</div></body></html>");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page->str, NULL);
  g_string_free(page, TRUE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
