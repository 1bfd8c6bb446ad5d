#include "underway/backup.h"

#include <glib.h>

#include "base/text.h"

namespace korvane {

std::string normalize_network_name(std::string_view name) {
  std::string straight;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = next_char(name, pos);
    const bool apostrophe =
        c == U'\'' || c == U'`' || c == U'\u00b4' || c == U'\u02bc' || c == U'\u2018' || c == U'\u2019';
    append_utf8(straight, apostrophe ? U'\'' : c);
  }
  gchar* lower = g_utf8_strdown(straight.data(), static_cast<gssize>(straight.size()));
  std::string out = lower ? lower : straight;
  g_free(lower);
  return out;
}

std::optional<std::string> backup_password(platform::SecretStore& secrets, const std::string& ssid) {
  auto got = secrets.get(kBackupService, ssid);
  if (!got || !*got || !is_valid_utf8(**got)) return std::nullopt;
  return **got;
}

std::optional<std::string> join_backup_wifi(platform::Network& network, platform::SecretStore& secrets,
                                            const std::string& device, const std::string& ssid) {
  auto password = backup_password(secrets, ssid);
  if (!password) return "Save the network's password first (Backup network \u2192 Change).";
  auto joined = network.join_wifi(device, ssid, *password);
  if (joined) return std::nullopt;
  if (joined.error().kind == platform::WifiJoinError::Kind::out_of_range)
    return ssid + " is not in range. On the iPhone, open Personal Hotspot and turn on Allow Others to Join.";
  std::string message = trim(joined.error().message);
  // The system's text is shown to the user as it stands, unless it would show the secret.
  if (message.empty() || (!password->empty() && message.find(*password) != std::string::npos)) return "Could not join";
  return message;
}

void join_worker(const std::string& ssid, const std::shared_ptr<NetState>& net, platform::Network& network,
                 platform::SecretStore& secrets, const Clock& clock) {
  std::string device;
  {
    std::lock_guard lock(net->mutex);
    for (const auto& port : net->ports) {
      if (port.name == "Wi-Fi") {
        device = port.device;
        break;
      }
    }
    if (device.empty()) {
      net->status.backup_attempt = "This computer has no Wi-Fi";
      return;
    }
    net->last_join = clock.monotonic();
    net->status.backup_attempt = "joining";
  }
  auto failed = join_backup_wifi(network, secrets, device, ssid);
  std::lock_guard lock(net->mutex);
  net->status.backup_attempt = failed ? *failed : "joined";
}

std::vector<std::string> list_preferred_networks(platform::Network& network) {
  for (const auto& port : network.ports())
    if (port.name == "Wi-Fi") return network.preferred_wifi_networks(port.device);
  return {};
}

}  // namespace korvane
