// The desktop services without waiting: every D-Bus call and launch starts on a
// thread that runs its own GLib main context, and answers when the other process
// has answered (or its time is up). No caller's loop ever waits on them.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "base/os_error.h"
#include "base/threads.h"
#include "platform/host/gio_desktop.h"

namespace korvane::platform {
namespace {

using Done = std::function<void(Result<void>)>;

std::string error_text(GError* e, const char* fallback) {
  std::string out = e && e->message ? e->message : fallback;
  if (e) g_error_free(e);
  return out;
}

// Runs `fn` on the services thread, whose thread-default context receives the
// answers of the asynchronous calls started there. When no thread can be made,
// the work waits in the context until a later call manages to start it.
void on_services_thread(std::function<void()> fn) {
  static GMainContext* context = g_main_context_new();
  static std::mutex start_mutex;
  static bool started = false;
  {
    std::lock_guard lock(start_mutex);
    if (!started) {
      started = start_detached_or_log("the desktop services thread", [] {
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
      });
    }
  }
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void launch_uri_async(const std::string& uri, Done done) {
  GAppLaunchContext* context = child_launch_context();
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context, nullptr,
      [](GObject*, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Done> done(static_cast<Done*>(p));
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(res, &err)) return (*done)({});
        (*done)(std::unexpected(error_text(err, "no application can open it")));
      },
      new Done(std::move(done)));
  g_object_unref(context);
}

// A method call on the session bus; `done` gets the answer or the error text.
struct BusCall {
  const char *name, *path, *interface, *method;
  GVariant* args;  // floating until sent
  int timeout_ms;
  std::function<void(GVariant*, std::string)> done;
};

void call_session_bus(BusCall call) {
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer p) {
        std::unique_ptr<BusCall> call(static_cast<BusCall*>(p));
        GError* err = nullptr;
        GDBusConnection* bus = g_bus_get_finish(res, &err);
        if (!bus) {
          g_variant_unref(g_variant_ref_sink(call->args));
          return call->done(nullptr, error_text(err, "no session bus"));
        }
        BusCall* c = call.release();
        g_dbus_connection_call(
            bus, c->name, c->path, c->interface, c->method, c->args, nullptr, G_DBUS_CALL_FLAGS_NONE, c->timeout_ms,
            nullptr,
            [](GObject* source, GAsyncResult* res, gpointer p) {
              std::unique_ptr<BusCall> call(static_cast<BusCall*>(p));
              GError* err = nullptr;
              GVariant* ret = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
              call->done(ret, ret ? std::string() : error_text(err, "no answer"));
              if (ret) g_variant_unref(ret);
            },
            c);
        g_object_unref(bus);
      },
      new BusCall(std::move(call)));
}

}  // namespace

void GioOpener::open_url_async(const std::string& url, Done done) {
  if (url.empty()) return done(std::unexpected(std::string("no address to open")));
  on_services_thread([url, done = std::move(done)]() mutable { launch_uri_async(url, std::move(done)); });
}

void GioOpener::reveal_async(const std::filesystem::path& path, Done done) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return done(std::unexpected(os_error_text(errno)));
  on_services_thread([uri = file_uri(path), folder = file_uri(std::filesystem::absolute(path).parent_path()),
                      done = std::move(done)]() mutable {
    const char* uris[] = {uri.c_str(), nullptr};
    call_session_bus({"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                      "ShowItems", g_variant_new("(^ass)", uris, ""), 5000,
                      [folder, done = std::move(done)](GVariant* ret, std::string why) mutable {
                        if (ret) return done({});
                        // No file manager on the bus: open the containing folder instead.
                        launch_uri_async(folder, [why, done = std::move(done)](Result<void> opened) {
                          done(opened ? Result<void>{} : Result<void>(std::unexpected(why)));
                        });
                      }});
  });
}

void LibnotifyNotifier::notify_async(const Notification& n, Done done) {
  on_services_thread([app = app_name_, n, done = std::move(done)]() mutable {
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    call_session_bus(
        {"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
         g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", n.title.c_str(), n.body.c_str(), &actions, &hints, -1),
         -1, [done = std::move(done)](GVariant* ret, std::string why) {
           if (ret) return done({});
           done(std::unexpected("the notification could not be shown: " + why));
         }});
  });
}

}  // namespace korvane::platform
