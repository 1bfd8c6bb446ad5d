#pragma once
// The decision of one Underway pass: stop rules, the hold, and the status card
// the page, the tray and the panel show. Pure: works on copies, takes no lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "underway/settings.h"

namespace korvane {

// The network watcher's status, as sent to the page.
struct NetStatus {
  bool online = false;
  std::optional<std::string> via;
  bool hotspot = false;
  bool iphone_usb = false;
  std::optional<std::uint64_t> offline_for_ms;
  std::optional<std::uint64_t> online_since;
  std::optional<std::string> backup_attempt;
  bool operator==(const NetStatus&) const = default;
};
ordered_json net_status_json(const NetStatus& net);

enum class HelperState { missing, approval, ready, unavailable };
const char* helper_state_name(HelperState state);

struct BatteryInfo {
  bool ac = false;
  std::optional<unsigned> percent;  // 0..255
  bool charging = false;
  std::optional<std::uint32_t> remaining_min;
};

struct UnderwayFacts {
  NetStatus net;
  std::optional<std::uint64_t> last_work_at;
  HelperState helper = HelperState::missing;
  std::optional<json> helper_reply;  // the status reply of a ready helper
  std::optional<std::string> helper_error;
  unsigned working = 0;
  BatteryInfo battery;
  bool lid_closed = false;
  bool sleep_disabled = false;
  bool external_display = false;
  bool low_power = false;
  bool queue_soon = false;
  bool backup_password = false;
  int thermal = 0;  // 0..3
};

enum class CheckLevel { ok = 0, warn = 1, bad = 2 };

struct StatusCheck {
  std::string label;
  std::string id;
  CheckLevel level = CheckLevel::ok;
  bool operator==(const StatusCheck&) const = default;
};

struct UnderwayStatus {
  std::string mode;
  std::string tone;
  std::string pill;
  std::string title;
  std::string detail;
  bool safe = false;
  bool hold = false;
  std::vector<StatusCheck> checks;
  Settings settings;
  HelperState helper = HelperState::missing;
  std::optional<std::string> helper_error;
  bool backup_password = false;
  BatteryInfo battery;
  bool lid_closed = false;
  bool low_power = false;
  NetStatus net;
  unsigned working = 0;
  std::optional<std::int64_t> until;
};

enum class StopReason { none, battery, hours };

struct Decision {
  UnderwayStatus status;
  StopReason stop = StopReason::none;
};

Decision underway_decide(const UnderwayFacts& facts, const Settings& settings, std::int64_t now_ms);

// The card in its fixed member order.
ordered_json status_json(const UnderwayStatus& status);

}  // namespace korvane
