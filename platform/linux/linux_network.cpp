#include "platform/linux/linux_network.h"

#include <NetworkManager.h>

#include <cstring>

#include "platform/linux/net_facts.h"

namespace korvane::platform {
namespace {

// A private main context made the thread's default while libnm runs on it, so
// its callbacks come to this thread and no other loop is disturbed.
class ContextScope {
 public:
  ContextScope() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~ContextScope() {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  GMainContext* get() const { return ctx_; }

 private:
  GMainContext* ctx_;
};

std::string take_message(GError* err, const char* fallback) {
  std::string text = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return text;
}

std::string ssid_text(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data, size);
}

struct AddResult {
  bool done = false;
  NMActiveConnection* active = nullptr;
  GError* error = nullptr;
};

void on_added(GObject* client, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<AddResult*>(data);
  r->active = nm_client_add_and_activate_connection_finish(NM_CLIENT(client), result, &r->error);
  r->done = true;
}

void on_deleted(GObject* conn, GAsyncResult* result, gpointer data) {
  nm_remote_connection_delete_finish(NM_REMOTE_CONNECTION(conn), result, nullptr);
  --*static_cast<int*>(data);
}

// The profile a join adds is named so, and replaces the one an earlier join added
// for the same network; profiles of the user's own are left alone.
std::string profile_id(const std::string& ssid) { return "Korvane backup: " + ssid; }

gboolean on_timeout(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

LinuxNetwork::LinuxNetwork(std::filesystem::path route_file, std::filesystem::path sys_class_net,
                           std::chrono::seconds join_limit)
    : route_file_(std::move(route_file)), sys_class_net_(std::move(sys_class_net)), join_limit_(join_limit) {}

std::optional<DefaultRoute> LinuxNetwork::default_route() { return read_default_route(route_file_); }

std::vector<NetworkPort> LinuxNetwork::ports() { return read_network_ports(sys_class_net_); }

std::vector<std::string> LinuxNetwork::preferred_wifi_networks(const std::string& device) {
  ContextScope scope;
  std::vector<std::string> names;
  NMClient* client = nm_client_new(nullptr, nullptr);
  if (!client) return names;
  const GPtrArray* connections = nm_client_get_connections(client);
  for (guint i = 0; connections && i < connections->len; ++i) {
    auto* conn = NM_CONNECTION(g_ptr_array_index(connections, i));
    NMSettingWireless* wifi = nm_connection_get_setting_wireless(conn);
    if (!wifi) continue;
    const char* bound = nm_connection_get_interface_name(conn);
    if (bound && device != bound) continue;
    std::string name = ssid_text(nm_setting_wireless_get_ssid(wifi));
    if (!name.empty()) names.push_back(std::move(name));
  }
  g_object_unref(client);
  return names;
}

std::expected<void, WifiJoinError> LinuxNetwork::join_wifi(const std::string& device, const std::string& ssid,
                                                           const std::string& password) {
  using Kind = WifiJoinError::Kind;
  ContextScope scope;
  GError* err = nullptr;
  NMClient* client = nm_client_new(nullptr, &err);
  if (!client) return std::unexpected(WifiJoinError{Kind::other, take_message(err, "NetworkManager is not running")});
  std::unique_ptr<NMClient, void (*)(NMClient*)> client_ref(client, [](NMClient* c) { g_object_unref(c); });

  NMDevice* dev = nm_client_get_device_by_iface(client, device.c_str());
  if (!dev || !NM_IS_DEVICE_WIFI(dev))
    return std::unexpected(WifiJoinError{Kind::other, device + " is no Wi-Fi device"});

  NMAccessPoint* ap = nullptr;
  const GPtrArray* aps = nm_device_wifi_get_access_points(NM_DEVICE_WIFI(dev));
  for (guint i = 0; aps && i < aps->len; ++i) {
    auto* candidate = NM_ACCESS_POINT(g_ptr_array_index(aps, i));
    if (ssid_text(nm_access_point_get_ssid(candidate)) == ssid) {
      ap = candidate;
      break;
    }
  }
  if (!ap) return std::unexpected(WifiJoinError{Kind::out_of_range, {}});

  int deleting = 0;
  const GPtrArray* saved = nm_client_get_connections(client);
  for (guint i = 0; saved && i < saved->len; ++i) {
    auto* old = NM_REMOTE_CONNECTION(g_ptr_array_index(saved, i));
    const char* id = nm_connection_get_id(NM_CONNECTION(old));
    if (id && profile_id(ssid) == id) {
      ++deleting;
      nm_remote_connection_delete_async(old, nullptr, on_deleted, &deleting);
    }
  }
  while (deleting > 0) g_main_context_iteration(scope.get(), TRUE);

  NMConnection* conn = nm_simple_connection_new();
  NMSetting* s_con = nm_setting_connection_new();
  char* uuid = nm_utils_uuid_generate();
  g_object_set(s_con, NM_SETTING_CONNECTION_ID, profile_id(ssid).c_str(), NM_SETTING_CONNECTION_UUID, uuid,
               NM_SETTING_CONNECTION_TYPE, NM_SETTING_WIRELESS_SETTING_NAME, NM_SETTING_CONNECTION_INTERFACE_NAME,
               device.c_str(), nullptr);
  g_free(uuid);
  nm_connection_add_setting(conn, s_con);
  NMSetting* s_wifi = nm_setting_wireless_new();
  GBytes* ssid_bytes = g_bytes_new(ssid.data(), ssid.size());
  g_object_set(s_wifi, NM_SETTING_WIRELESS_SSID, ssid_bytes, NM_SETTING_WIRELESS_MODE, "infrastructure", nullptr);
  g_bytes_unref(ssid_bytes);
  nm_connection_add_setting(conn, s_wifi);
  if (!password.empty()) {
    NMSetting* s_sec = nm_setting_wireless_security_new();
    g_object_set(s_sec, NM_SETTING_WIRELESS_SECURITY_KEY_MGMT, "wpa-psk", NM_SETTING_WIRELESS_SECURITY_PSK,
                 password.c_str(), nullptr);
    nm_connection_add_setting(conn, s_sec);
  }

  AddResult added;
  nm_client_add_and_activate_connection_async(client, conn, dev, nm_object_get_path(NM_OBJECT(ap)), nullptr, on_added,
                                              &added);
  bool timed_out = false;
  GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(join_limit_.count()));
  g_source_set_callback(timer, on_timeout, &timed_out, nullptr);
  g_source_attach(timer, scope.get());
  while (!added.done && !timed_out) g_main_context_iteration(scope.get(), TRUE);
  // Wait for the connection to come up or fail.
  NMActiveConnectionState state = NM_ACTIVE_CONNECTION_STATE_UNKNOWN;
  while (added.active && !timed_out) {
    state = nm_active_connection_get_state(added.active);
    if (state == NM_ACTIVE_CONNECTION_STATE_ACTIVATED || state == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED) break;
    g_main_context_iteration(scope.get(), TRUE);
  }
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(conn);

  if (!added.done) {
    // The callback still points at `added`: cancel nothing, but drain until it runs.
    while (!added.done) g_main_context_iteration(scope.get(), TRUE);
    if (added.active) g_object_unref(added.active);
    if (added.error) g_error_free(added.error);
    return std::unexpected(WifiJoinError{Kind::other, "NetworkManager did not answer in time"});
  }
  if (!added.active) return std::unexpected(WifiJoinError{Kind::other, take_message(added.error, "")});
  g_object_unref(added.active);
  if (state == NM_ACTIVE_CONNECTION_STATE_ACTIVATED) return {};
  if (timed_out) return std::unexpected(WifiJoinError{Kind::other, "The connection did not come up in time"});
  return std::unexpected(WifiJoinError{Kind::other, {}});
}

}  // namespace korvane::platform
