#include "platform/fake/fake_facts.h"

namespace korvane::platform {

FakeDevice::FakeDevice() { battery_.percent = 80; }

LidState FakeDevice::lid() {
  calls.record("lid");
  std::lock_guard lock(mu_);
  return lid_;
}

ThermalState FakeDevice::thermal() {
  calls.record("thermal");
  std::lock_guard lock(mu_);
  return thermal_;
}

BatteryState FakeDevice::battery() {
  calls.record("battery");
  std::lock_guard lock(mu_);
  return battery_;
}

void FakeDevice::set_lid(LidState s) {
  std::lock_guard lock(mu_);
  lid_ = s;
}

void FakeDevice::set_thermal(ThermalState s) {
  std::lock_guard lock(mu_);
  thermal_ = s;
}

void FakeDevice::set_battery(BatteryState s) {
  std::lock_guard lock(mu_);
  battery_ = s;
}

std::optional<DefaultRoute> FakeNetwork::default_route() {
  calls.record("default_route");
  std::lock_guard lock(mu_);
  return route_;
}

std::vector<NetworkPort> FakeNetwork::ports() {
  calls.record("ports");
  std::lock_guard lock(mu_);
  return ports_;
}

std::vector<std::string> FakeNetwork::preferred_wifi_networks(const std::string& device) {
  calls.record("preferred_wifi_networks", device);
  std::lock_guard lock(mu_);
  auto it = preferred_.find(device);
  return it == preferred_.end() ? std::vector<std::string>{} : it->second;
}

std::expected<void, WifiJoinError> FakeNetwork::join_wifi(const std::string& device, const std::string& ssid,
                                                          const std::string& password) {
  auto failure = calls.record("join_wifi", device + " " + ssid);
  std::lock_guard lock(mu_);
  joins_.push_back({device, ssid, password});
  if (failure) return std::unexpected(WifiJoinError{WifiJoinError::Kind::other, *failure});
  return join_result_;
}

void FakeNetwork::set_default_route(std::optional<DefaultRoute> route) {
  std::lock_guard lock(mu_);
  route_ = std::move(route);
}

void FakeNetwork::set_ports(std::vector<NetworkPort> ports) {
  std::lock_guard lock(mu_);
  ports_ = std::move(ports);
}

void FakeNetwork::set_preferred(const std::string& device, std::vector<std::string> names) {
  std::lock_guard lock(mu_);
  preferred_[device] = std::move(names);
}

void FakeNetwork::set_join_result(std::expected<void, WifiJoinError> result) {
  std::lock_guard lock(mu_);
  join_result_ = std::move(result);
}

std::vector<WifiJoin> FakeNetwork::joins() const {
  std::lock_guard lock(mu_);
  return joins_;
}

Result<std::optional<std::string>> FakeSecrets::get(const std::string& service, const std::string& account) {
  auto failure = calls.record("get", service + " " + account);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Result<void> FakeSecrets::set(const std::string& service, const std::string& account, const std::string& secret) {
  auto failure = calls.record("set", service + " " + account);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  items_[{service, account}] = secret;
  return {};
}

Result<void> FakeSecrets::remove(const std::string& service, const std::string& account) {
  auto failure = calls.record("remove", service + " " + account);
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  items_.erase({service, account});
  return {};
}

std::map<std::pair<std::string, std::string>, std::string> FakeSecrets::items() const {
  std::lock_guard lock(mu_);
  return items_;
}

ServiceStatus FakeHelperService::status() {
  calls.record("status");
  std::lock_guard lock(mu_);
  return status_;
}

Result<void> FakeHelperService::register_service() {
  auto failure = calls.record("register");
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  status_ = after_register_;
  return {};
}

Result<void> FakeHelperService::unregister_service() {
  auto failure = calls.record("unregister");
  if (failure) return std::unexpected(*failure);
  std::lock_guard lock(mu_);
  status_ = ServiceStatus::not_registered;
  return {};
}

Result<void> FakeHelperService::open_settings() { return fake_result(calls.record("open_settings")); }

void FakeHelperService::set_status(ServiceStatus s) {
  std::lock_guard lock(mu_);
  status_ = s;
}

void FakeHelperService::set_status_after_register(ServiceStatus s) {
  std::lock_guard lock(mu_);
  after_register_ = s;
}

}  // namespace korvane::platform
