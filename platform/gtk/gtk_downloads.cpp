#include "platform/gtk/gtk_downloads.h"

#include <gtk/gtk.h>

#include <string>

namespace korvane::platform {
namespace {

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkWindow* parent = top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // Only a name is suggested; the dialog shows it in full before anything is saved.
  gchar* name = g_path_get_basename(suggested && *suggested ? suggested : "download");
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name);
  g_free(name);
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder);
  }
  g_object_ref(download);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     auto* download = static_cast<WebKitDownload*>(data);
                     char* path = response == GTK_RESPONSE_ACCEPT
                                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                      : nullptr;
                     if (path) {
                       // The dialog has asked about replacing an existing file.
                       webkit_download_set_allow_overwrite(download, TRUE);
                       webkit_download_set_destination(download, path);
                       g_free(path);
                     } else {
                       webkit_download_cancel(download);
                     }
                     g_object_unref(download);
                     g_object_unref(dialog);
                   }),
                   download);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return TRUE;  // decided later, when the dialog answers
}

}  // namespace

void ask_where_to_save(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace korvane::platform
