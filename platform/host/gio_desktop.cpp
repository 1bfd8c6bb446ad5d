#include "platform/host/gio_desktop.h"

#include <gio/gio.h>
#include <libnotify/notify.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "base/environment.h"
#include "base/os_error.h"

namespace korvane::platform {
namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string take_error(GError* e, const char* fallback) {
  ErrorPtr owned(e);
  return owned && owned->message ? std::string(owned->message) : std::string(fallback);
}

Result<void> stat_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

Result<void> launch_uri(const std::string& uri) {
  GError* err = nullptr;
  GAppLaunchContext* context = child_launch_context();
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &err);
  g_object_unref(context);
  if (!launched) {
    return std::unexpected(take_error(err, "no application can open it"));
  }
  return {};
}

}  // namespace

GAppLaunchContext* child_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (auto lang = Environment::current().get("LANG"); lang && !env_present("LANG"))
    g_app_launch_context_setenv(context, "LANG", lang->c_str());
  return context;
}

std::string file_uri(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  GFile* file = g_file_new_for_path((ec ? path : abs).c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

Result<void> GioOpener::open_url(const std::string& url) {
  if (url.empty()) return std::unexpected(std::string("no address to open"));
  return launch_uri(url);
}

Result<void> GioOpener::open_path(const std::filesystem::path& path) {
  if (auto ok = stat_path(path); !ok) return ok;
  return launch_uri(file_uri(path));
}

Result<void> GioOpener::reveal(const std::filesystem::path& path) {
  if (auto ok = stat_path(path); !ok) return ok;
  const std::string uri = file_uri(path);
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus) {
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* ret = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    g_object_unref(bus);
    if (ret) {
      g_variant_unref(ret);
      return {};
    }
  }
  // No file manager on the bus: open the containing folder instead.
  std::string why = take_error(err, "no file manager");
  auto folder = launch_uri(file_uri(std::filesystem::absolute(path).parent_path()));
  if (folder) return {};
  return std::unexpected(why);
}

Result<void> GioOpener::open_terminal(const std::filesystem::path& folder) {
  gchar* argv[] = {const_cast<gchar*>("x-terminal-emulator"), nullptr};
  const auto entries = Environment::current().entries();
  std::vector<gchar*> envp;
  for (const auto& e : entries) envp.push_back(const_cast<gchar*>(e.c_str()));
  envp.push_back(nullptr);
  GError* err = nullptr;
  if (!g_spawn_async(folder.c_str(), argv, envp.data(), GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                     nullptr, nullptr, nullptr, &err)) {
    return std::unexpected(take_error(err, "cannot start a terminal"));
  }
  return {};
}

Result<void> LibnotifyNotifier::notify(const Notification& n) {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [this] { ready = notify_init(app_name_.c_str()); });
  if (!ready) return std::unexpected(std::string("notifications are not available"));
  NotifyNotification* note = notify_notification_new(n.title.c_str(), n.body.c_str(), nullptr);
  GError* err = nullptr;
  const bool shown = notify_notification_show(note, &err);
  g_object_unref(note);
  if (!shown) return std::unexpected(take_error(err, "the notification could not be shown"));
  return {};
}

}  // namespace korvane::platform
