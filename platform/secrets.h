#pragma once
// The user's secret store (libsecret on Linux), one item per (service, account).
// Callable from any thread; may block: never call it while holding a lock.
#include <optional>
#include <string>

#include "platform/types.h"

namespace korvane::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret's bytes, none when there is no such item, or the store's error.
  virtual Result<std::optional<std::string>> get(const std::string& service, const std::string& account) = 0;
  // Stores the secret, replacing an existing item.
  virtual Result<void> set(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Deletes the item; a missing item is no error.
  virtual Result<void> remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace korvane::platform
