#include "underway/decide.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvane {
namespace {

constexpr std::int64_t kRecentWorkMs = 300'000;
constexpr std::int64_t kHourMs = 3'600'000;

const char* level_name(CheckLevel level) {
  switch (level) {
    case CheckLevel::ok:
      return "ok";
    case CheckLevel::warn:
      return "warn";
    case CheckLevel::bad:
      return "bad";
  }
  return "ok";
}

std::string remaining_text(std::uint32_t minutes) {
  if (minutes < 90) return fmt::format("about {} min", minutes);
  return fmt::format("about {} h", (static_cast<std::uint64_t>(minutes) + 30) / 60);
}

template <class T>
ordered_json opt(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

const char* helper_state_name(HelperState state) {
  switch (state) {
    case HelperState::missing:
      return "missing";
    case HelperState::approval:
      return "approval";
    case HelperState::ready:
      return "ready";
    case HelperState::unavailable:
      return "unavailable";
  }
  return "missing";
}

ordered_json net_status_json(const NetStatus& n) {
  ordered_json out = ordered_json::object();
  out["online"] = n.online;
  out["via"] = opt(n.via);
  out["hotspot"] = n.hotspot;
  out["iphoneUsb"] = n.iphone_usb;
  out["offlineForMs"] = opt(n.offline_for_ms);
  out["onlineSince"] = opt(n.online_since);
  out["backupAttempt"] = opt(n.backup_attempt);
  return out;
}

Decision underway_decide(const UnderwayFacts& f, const Settings& s, std::int64_t now) {
  const unsigned floor = s.battery_floor;
  const BatteryInfo& b = f.battery;
  const bool working = f.working > 0 || f.queue_soon ||
                       (f.last_work_at && now - static_cast<std::int64_t>(*f.last_work_at) < kRecentWorkMs);
  const bool docked = b.ac && f.external_display;
  const bool on_battery = b.percent && !b.ac;
  const bool below_floor = on_battery && *b.percent < floor;
  std::optional<std::int64_t> until;
  if (s.max_hours != 0 && s.enabled_at) until = *s.enabled_at + static_cast<std::int64_t>(s.max_hours) * kHourMs;

  StopReason stop = StopReason::none;
  if (s.enabled) {
    if (below_floor) {
      stop = StopReason::battery;
    } else if (until && now >= *until) {
      stop = StopReason::hours;
    }
  }
  const bool active = s.enabled && stop == StopReason::none;
  const bool ready = f.helper == HelperState::ready;
  const bool hold = active && f.thermal < 3 && ready && (!s.only_while_work || working);

  std::vector<StatusCheck> checks;
  auto add = [&](const char* id, std::string label, CheckLevel level) {
    checks.push_back({std::move(label), id, level});
  };

  if (docked) {
    add("sleep", "On the charger with a display: the lid can close", CheckLevel::ok);
  } else if (hold && f.sleep_disabled) {
    add("sleep", "Sleep on lid close is off", CheckLevel::ok);
  } else if (hold) {
    add("sleep", "Turning sleep on lid close off\u2026", CheckLevel::warn);
  } else {
    add("sleep", "Closing the lid puts the computer to sleep", active && working ? CheckLevel::bad : CheckLevel::warn);
  }

  switch (f.helper) {
    case HelperState::approval:
      add("helper", "Waiting for your approval in System Settings \u2192 Login Items", CheckLevel::bad);
      break;
    case HelperState::ready:
      if (active) add("helper", "Helper allowed and running", CheckLevel::ok);
      break;
    case HelperState::unavailable:
      add("helper", f.helper_error.value_or("The helper is not available"), CheckLevel::bad);
      break;
    case HelperState::missing:
      add("helper", "Install the helper that keeps the computer awake", CheckLevel::bad);
      break;
  }

  if (b.ac) {
    add("power", "On the charger", CheckLevel::ok);
  } else if (on_battery && below_floor) {
    add("power", fmt::format("Battery {}%, below the {}% floor", *b.percent, floor), CheckLevel::bad);
  } else if (on_battery) {
    const std::string left = b.remaining_min ? " \u00b7 " + remaining_text(*b.remaining_min) + " left" : "";
    const unsigned warn_under = std::min(floor + 10, 255u);
    add("power", fmt::format("Battery {}%, stops at {}%{}", *b.percent, floor, left),
        *b.percent < warn_under ? CheckLevel::warn : CheckLevel::ok);
  }

  if (f.thermal >= 3) {
    add("thermal", "Too hot: Underway is paused", CheckLevel::bad);
  } else if (f.thermal == 2) {
    add("thermal", "Running hot: give it some air", CheckLevel::warn);
  } else {
    add("thermal", "Temperature normal", CheckLevel::ok);
  }

  const NetStatus& n = f.net;
  const std::string net_name = n.via.value_or("the network");
  if (n.online && n.hotspot) {
    add("network", fmt::format("Online through the iPhone hotspot ({})", net_name), CheckLevel::ok);
  } else if (n.online) {
    add("network", fmt::format("Online via {}", net_name), CheckLevel::ok);
  } else if (n.offline_for_ms && *n.offline_for_ms >= 60'000) {
    add("network", fmt::format("Offline for {} min", *n.offline_for_ms / 60'000), CheckLevel::warn);
  } else {
    add("network", "Offline", CheckLevel::warn);
  }

  if (n.iphone_usb) {
    add("backup", "Backup: iPhone connected by cable", CheckLevel::ok);
  } else if (!s.backup_ssid && n.hotspot) {
    // on the hotspot already: nothing to fall back on, nothing to ask for
  } else if (!s.backup_ssid) {
    add("backup", "No backup network", CheckLevel::warn);
  } else if (f.backup_password) {
    add("backup", fmt::format("Backup: {}", *s.backup_ssid), CheckLevel::ok);
  } else {
    add("backup", fmt::format("Backup: {} needs its password", *s.backup_ssid), CheckLevel::warn);
  }

  add("resume", s.auto_resume ? "Agents resume after a network drop" : "Auto-resume is off",
      s.auto_resume ? CheckLevel::ok : CheckLevel::warn);

  auto first_bad = [&](std::initializer_list<std::string_view> ids) -> const StatusCheck* {
    for (const auto& c : checks)
      if (c.level == CheckLevel::bad && std::find(ids.begin(), ids.end(), c.id) != ids.end()) return &c;
    return nullptr;
  };
  const StatusCheck* bad = first_bad({"sleep", "power", "thermal", "helper"});
  const StatusCheck* blocker = first_bad({"thermal", "helper"});
  const bool any_warning =
      std::any_of(checks.begin(), checks.end(), [](const auto& c) { return c.level != CheckLevel::ok; });

  UnderwayStatus st;
  auto card = [&](const char* mode, const char* pill, const char* title, std::string detail, const char* tone) {
    st.mode = mode;
    st.pill = pill;
    st.title = title;
    st.detail = std::move(detail);
    st.tone = tone;
  };
  if (!active && docked) {
    card("docked", "Docked", "Safe to close the lid",
         "On the charger with a display connected: the system keeps running with the lid closed.", "ok");
  } else if (!active) {
    std::string note;
    if (stop == StopReason::battery) note = fmt::format("Underway stopped at {}% battery. ", floor);
    if (stop == StopReason::hours) note = fmt::format("Underway stopped after {} h. ", s.max_hours);
    card("docked", "Docked", "Closing the lid pauses your agents",
         note + "Turn on Underway to keep them working with the lid closed.", "neutral");
  } else if (f.thermal >= 3 || !ready) {
    card("blocked", "Not safe", "Not safe to close the lid yet", blocker ? blocker->label : "", "bad");
  } else if (!hold) {
    card(
        "standby", "Standing by", "Nothing to keep awake for",
        "As soon as an agent works, Underway keeps the computer awake. Until then, closing the lid sleeps it as usual.",
        "neutral");
  } else if (!docked && !f.sleep_disabled) {
    card("underway", "Underway", "Getting ready\u2026", "Turning sleep on lid close off.", "warn");
  } else {
    std::string work = f.working > 0
                           ? fmt::format("{} {}", f.working, f.working == 1 ? "agent working" : "agents working")
                       : working ? "Up next has work soon"
                                 : "No agent working";
    std::string power = on_battery ? (b.remaining_min ? remaining_text(*b.remaining_min) + " on battery" : "on battery")
                                   : "on the charger";
    card("underway", "Underway", "Safe to close the lid", work + " \u00b7 " + power, any_warning ? "warn" : "ok");
  }

  st.safe = (docked || (hold && f.sleep_disabled)) && !bad;
  st.hold = hold;
  st.checks = std::move(checks);
  st.settings = s;
  st.settings.enabled = active;
  st.helper = f.helper;
  st.helper_error = f.helper_error;
  st.backup_password = f.backup_password;
  st.battery = b;
  st.lid_closed = f.lid_closed;
  st.low_power = f.low_power;
  st.net = n;
  st.working = f.working;
  if (until && active) st.until = until;
  return {std::move(st), stop};
}

ordered_json status_json(const UnderwayStatus& st) {
  ordered_json checks = ordered_json::array();
  for (const auto& c : st.checks) {
    ordered_json row = ordered_json::object();
    row["id"] = c.id;
    row["level"] = level_name(c.level);
    row["label"] = c.label;
    checks.push_back(std::move(row));
  }
  ordered_json battery = ordered_json::object();
  battery["ac"] = st.battery.ac;
  battery["percent"] = opt(st.battery.percent);
  battery["charging"] = st.battery.charging;
  battery["remainingMin"] = opt(st.battery.remaining_min);

  ordered_json out = ordered_json::object();
  out["mode"] = st.mode;
  out["tone"] = st.tone;
  out["pill"] = st.pill;
  out["title"] = st.title;
  out["detail"] = st.detail;
  out["safe"] = st.safe;
  out["hold"] = st.hold;
  out["checks"] = std::move(checks);
  out["settings"] = settings_json(st.settings);
  out["helper"] = helper_state_name(st.helper);
  out["helperError"] = opt(st.helper_error);
  out["backupPassword"] = st.backup_password;
  out["battery"] = std::move(battery);
  out["lidClosed"] = st.lid_closed;
  out["lowPower"] = st.low_power;
  out["net"] = net_status_json(st.net);
  out["working"] = st.working;
  out["until"] = opt(st.until);
  return out;
}

}  // namespace korvane
