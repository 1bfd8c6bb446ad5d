#include "platform/host/running_instance.h"

#include <gio/gio.h>

namespace korvane::platform {

std::string application_object_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

RunningInstance activate_running_instance(const std::string& app_id, std::chrono::milliseconds timeout) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    g_clear_error(&err);
    return RunningInstance::no_bus;
  }
  // The holder's own loop answers this (as it answers a launch from the
  // desktop), so a hung instance shows here, within our time.
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  GVariant* reply =
      g_dbus_connection_call_sync(bus, app_id.c_str(), application_object_path(app_id).c_str(), "org.gtk.Application",
                                  "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()), nullptr, &err);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return RunningInstance::activated;
  }
  const bool timed_out = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT);
  g_clear_error(&err);
  // Any other answer (nobody holds the name, or it just went) leaves the
  // registration to decide.
  return timed_out ? RunningInstance::not_answering : RunningInstance::none;
}

}  // namespace korvane::platform
