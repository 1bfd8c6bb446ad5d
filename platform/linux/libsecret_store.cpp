#include "platform/linux/libsecret_store.h"

#include <libsecret/secret.h>

namespace korvane::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"com.korvane.desktop.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Without a session bus the library only says it "cannot autolaunch D-Bus";
// the user needs to hear what is missing and what to do.
bool session_bus_reachable() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (err) g_error_free(err);
  if (!bus) return false;
  g_object_unref(bus);
  return true;
}

// The store's own message; it never holds the secret.
std::string take_error(GError* err) {
  std::string text = err && err->message ? err->message : "The secret store failed";
  const bool bus_fault = err && (err->domain == G_IO_ERROR || err->domain == G_DBUS_ERROR);
  if (err) g_error_free(err);
  if (bus_fault && !session_bus_reachable()) return kNoSessionBus;
  return text;
}

}  // namespace

Result<std::optional<std::string>> LibsecretStore::get(const std::string& service, const std::string& account) {
  GError* err = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &err, "service", service.c_str(), "account",
                                              account.c_str(), nullptr);
  if (err) return std::unexpected(take_error(err));
  if (!secret) return std::optional<std::string>{};
  std::optional<std::string> out{std::string(secret)};
  secret_password_free(secret);
  return out;
}

Result<void> LibsecretStore::set(const std::string& service, const std::string& account, const std::string& secret) {
  GError* err = nullptr;
  const std::string label = service + ": " + account;
  // Storing with the same attributes replaces the existing item.
  if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &err,
                                  "service", service.c_str(), "account", account.c_str(), nullptr))
    return std::unexpected(take_error(err));
  return {};
}

Result<void> LibsecretStore::remove(const std::string& service, const std::string& account) {
  GError* err = nullptr;
  secret_password_clear_sync(schema(), nullptr, &err, "service", service.c_str(), "account", account.c_str(), nullptr);
  if (err) return std::unexpected(take_error(err));
  return {};
}

}  // namespace korvane::platform
