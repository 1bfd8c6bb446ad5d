#pragma once
// The user's secret store through libsecret (the Secret Service: GNOME Keyring,
// KWallet), one item per (service, account) in the default collection.
#include "platform/secrets.h"

namespace korvane::platform {

class LibsecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override;
  Result<void> set(const std::string& service, const std::string& account, const std::string& secret) override;
  Result<void> remove(const std::string& service, const std::string& account) override;
};

}  // namespace korvane::platform
