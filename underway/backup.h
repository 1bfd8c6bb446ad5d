#pragma once
// The backup Wi-Fi network: its name in the settings, its password in the user's
// secret store (never in a command line, a log line or an error text), and the
// join through the system's network manager.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "platform/network.h"
#include "platform/secrets.h"
#include "underway/underway.h"

namespace korvane {

inline constexpr const char* kBackupService = "Korvane backup network";

// Apostrophe-like characters made U+0027, then lower-cased (full Unicode), so a
// typed "Ann's iPhone" matches the hotspot "ann’s iphone".
std::string normalize_network_name(std::string_view name);

// The password of `ssid` when stored and valid UTF-8.
std::optional<std::string> backup_password(platform::SecretStore& secrets, const std::string& ssid);

// Joins `ssid` on the Wi-Fi `device` with its stored password; none on success,
// else the message for the user.
std::optional<std::string> join_backup_wifi(platform::Network& network, platform::SecretStore& secrets,
                                            const std::string& device, const std::string& ssid);

// The user's "join now": finds the Wi-Fi device in the watcher's list and joins,
// recording the progress in `backupAttempt`.
void join_worker(const std::string& ssid, const std::shared_ptr<NetState>& net, platform::Network& network,
                 platform::SecretStore& secrets, const Clock& clock);

// The remembered Wi-Fi networks of the first "Wi-Fi" device; empty without one.
std::vector<std::string> list_preferred_networks(platform::Network& network);

}  // namespace korvane
