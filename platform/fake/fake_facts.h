#pragma once
// Doubles of the machine facts and system services: power, network, secret
// store, helper service registration. Each answers what the test set and records
// its calls in `calls`.
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/device.h"
#include "platform/fake/fake_calls.h"
#include "platform/helper_service.h"
#include "platform/network.h"
#include "platform/secrets.h"

namespace korvane::platform {

// A laptop on battery at 80 %, lid open, nominal thermal state, until set.
class FakeDevice final : public DeviceFacts {
 public:
  FakeDevice();
  LidState lid() override;
  ThermalState thermal() override;
  BatteryState battery() override;

  void set_lid(LidState s);
  void set_thermal(ThermalState s);
  void set_battery(BatteryState s);

  FakeCalls calls;

 private:
  mutable std::mutex mu_;
  LidState lid_;
  ThermalState thermal_;
  BatteryState battery_;
};

struct WifiJoin {
  std::string device;
  std::string ssid;
  std::string password;
};

// No default route and no ports until set; joins succeed unless scripted.
class FakeNetwork final : public Network {
 public:
  std::optional<DefaultRoute> default_route() override;
  std::vector<NetworkPort> ports() override;
  std::vector<std::string> preferred_wifi_networks(const std::string& device) override;
  std::expected<void, WifiJoinError> join_wifi(const std::string& device, const std::string& ssid,
                                               const std::string& password) override;

  void set_default_route(std::optional<DefaultRoute> route);
  void set_ports(std::vector<NetworkPort> ports);
  void set_preferred(const std::string& device, std::vector<std::string> names);
  // What the next joins answer.
  void set_join_result(std::expected<void, WifiJoinError> result);
  std::vector<WifiJoin> joins() const;

  // The password is left out of the call lines, as it would be of any log.
  FakeCalls calls;

 private:
  mutable std::mutex mu_;
  std::optional<DefaultRoute> route_;
  std::vector<NetworkPort> ports_;
  std::map<std::string, std::vector<std::string>> preferred_;
  std::expected<void, WifiJoinError> join_result_;
  std::vector<WifiJoin> joins_;
};

// An in-memory store. Scripted failures apply per operation ("get", "set", "remove").
class FakeSecrets final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override;
  Result<void> set(const std::string& service, const std::string& account, const std::string& secret) override;
  Result<void> remove(const std::string& service, const std::string& account) override;

  std::map<std::pair<std::string, std::string>, std::string> items() const;

  FakeCalls calls;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

// Not registered until registered; registering leads to `status_after_register`.
class FakeHelperService final : public HelperService {
 public:
  ServiceStatus status() override;
  Result<void> register_service() override;
  Result<void> unregister_service() override;
  Result<void> open_settings() override;

  void set_status(ServiceStatus s);
  void set_status_after_register(ServiceStatus s);

  FakeCalls calls;

 private:
  mutable std::mutex mu_;
  ServiceStatus status_ = ServiceStatus::not_registered;
  ServiceStatus after_register_ = ServiceStatus::enabled;
};

}  // namespace korvane::platform
