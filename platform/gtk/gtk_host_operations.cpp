/*
 * Answers window and dialog requests that arrive by name, each through the one reply its caller
 * hands in. The label is resolved to a window first, so an unknown label fails before the name is
 * looked at; then the names are compared in turn and the first match ends the call. Simple
 * requests are answered on the spot. The dialogs return at once and answer later, from GTK's
 * response signal, so the loop keeps running while the user decides.
 */
#include "platform/gtk/gtk_host_impl.h"

namespace korvane::platform {

void GtkHost::Impl::call(const std::string& op, const std::string& label, const json& args, BridgeReply reply) {
  auto w = find(label);
  if (!w) return reply(std::unexpected(w.error()));
  GtkWindow* window = (*w)->window;
  // A missing key and a value that is not a string both read as an empty string: {"title": 7}
  // gives "".
  auto text = [&](const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (op == "set_title") {
    gtk_window_set_title(window, text("title").c_str());
    return reply(json(nullptr));
  }
  if (op == "title") return reply(json(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
  // gboolean is an int; without the cast the page would get 1 instead of true.
  if (op == "is_focused") return reply(json(static_cast<bool>(gtk_window_is_active(window))));
  if (op == "is_maximized") return reply(json(static_cast<bool>(gtk_window_is_maximized(window))));
  if (op == "toggle_maximize") {
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    return reply(json(nullptr));
  }
  if (op == "start_drag") {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    // A seat may have no pointer; the drag is then skipped and the page still gets its null.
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
    // The message goes in as an argument to "%s", so a percent sign in it is not read as a format.
    GtkWidget* dlg =
        gtk_message_dialog_new(window, GTK_DIALOG_MODAL,
                               kind == "error" ? GTK_MESSAGE_ERROR
                               : ask           ? GTK_MESSAGE_QUESTION
                                               : GTK_MESSAGE_INFO,
                               ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text("message").c_str());
    if (!text("title").empty()) gtk_window_set_title(GTK_WINDOW(dlg), text("title").c_str());
    // Signal data is a plain pointer, so the reply moves to the heap; the response handler takes
    // it back and frees it.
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
                       // Stays null when the user cancels or the choice has no local path; the
                       // page sees both alike.
                       json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                         if (name) result = name;
                         g_free(name);
                       }
                       // The chooser belongs to the code that made it, not to GTK, so its
                       // reference is dropped here.
                       g_object_unref(d);
                       (*r)(result);
                     }),
                     r);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return;
  }
  reply(std::unexpected(op + " is not available"));
}

}  // namespace korvane::platform
