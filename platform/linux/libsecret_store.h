#pragma once
// The user's secret store through libsecret (the Secret Service: GNOME Keyring,
// KWallet), one item per (service, account) in the default collection.
#include "platform/secrets.h"

namespace korvane::platform {

// What a save or read answers when there is no session bus to reach a keyring on.
inline constexpr const char* kNoSessionBus =
    "The system keyring (GNOME Keyring or KWallet) cannot be reached: it is found over the desktop session's "
    "message bus, and this session has none. Start Korvane from a desktop session, or start a session bus and a "
    "keyring (for example with dbus-run-session and gnome-keyring-daemon), then try again.";

class LibsecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override;
  Result<void> set(const std::string& service, const std::string& account, const std::string& secret) override;
  Result<void> remove(const std::string& service, const std::string& account) override;
};

}  // namespace korvane::platform
