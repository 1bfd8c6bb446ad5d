#include "underway/decide.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMin = 60'000;

// An agent working on battery, lid open, online via Wi-Fi, backup set with its
// password, helper ready: each case changes what it is about.
UnderwayFacts base_facts() {
  UnderwayFacts f;
  f.net.online = true;
  f.net.via = "Wi-Fi";
  f.helper = HelperState::ready;
  f.working = 1;
  f.battery = {false, 80, false, std::nullopt};
  f.sleep_disabled = true;
  f.backup_password = true;
  return f;
}

Settings base_settings() {
  Settings s;
  s.enabled = true;
  s.enabled_at = kNow - 60 * kMin;
  s.backup_ssid = "Ann\u2019s iPhone";
  return s;
}

const StatusCheck* find_check(const UnderwayStatus& st, std::string_view id) {
  for (const auto& c : st.checks)
    if (c.id == id) return &c;
  return nullptr;
}

struct Want {
  std::optional<std::string> mode, title, detail, tone;
  std::optional<bool> safe, hold, enabled;
  std::optional<StopReason> stop;
  // id -> expected (level, label); a level of -1 means the row is left out.
  std::vector<std::tuple<std::string, int, std::string>> rows;
  std::optional<std::optional<std::int64_t>> until;
};

struct Case {
  const char* name;
  std::function<void(UnderwayFacts&, Settings&)> given;
  Want want;
};

TEST(UnderwayDecide, Table) {
  const Case cases[] = {
      {"off, charger and display: docked and safe",
       [](auto& f, auto& s) {
         s.enabled = false;
         f.battery = {true, 100, false, std::nullopt};
         f.external_display = true;
       },
       {.mode = "docked",
        .title = "Safe to close the lid",
        .detail = "On the charger with a display connected: the system keeps running with the lid closed.",
        .tone = "ok",
        .safe = true,
        .hold = false,
        .rows = {{"sleep", 0, "On the charger with a display: the lid can close"}, {"helper", -1, ""}}}},
      {"off on battery",
       [](auto&, auto& s) { s.enabled = false; },
       {.mode = "docked",
        .title = "Closing the lid pauses your agents",
        .detail = "Turn on Underway to keep them working with the lid closed.",
        .tone = "neutral",
        .until = std::optional<std::int64_t>{}}},
      {"battery below the floor stops",
       [](auto& f, auto&) { f.battery.percent = 19; },
       {.mode = "docked",
        .detail = "Underway stopped at 20% battery. Turn on Underway to keep them working with the lid closed.",
        .hold = false,
        .enabled = false,
        .stop = StopReason::battery,
        .rows = {{"power", 2, "Battery 19%, below the 20% floor"}},
        .until = std::optional<std::int64_t>{}}},
      {"battery wins over hours",
       [](auto& f, auto& s) {
         f.battery.percent = 3;
         s.enabled_at = kNow - 9 * 60 * kMin;
       },
       {.stop = StopReason::battery}},
      {"time limit reached",
       [](auto&, auto& s) { s.enabled_at = kNow - 8 * 60 * kMin; },
       {.detail = "Underway stopped after 8 h. Turn on Underway to keep them working with the lid closed.",
        .enabled = false,
        .stop = StopReason::hours}},
      {"no time limit without enabledAt",
       [](auto&, auto& s) { s.enabled_at.reset(); },
       {.mode = "underway", .stop = StopReason::none, .until = std::optional<std::int64_t>{}}},
      {"helper missing, agent working",
       [](auto& f, auto&) { f.helper = HelperState::missing; },
       {.mode = "blocked",
        .detail = "Install the helper that keeps the computer awake",
        .tone = "bad",
        .safe = false,
        .hold = false,
        .rows = {{"sleep", 2, "Closing the lid puts the computer to sleep"}}}},
      {"helper missing, nobody working",
       [](auto& f, auto&) {
         f.helper = HelperState::missing;
         f.working = 0;
       },
       {.mode = "blocked", .rows = {{"sleep", 1, "Closing the lid puts the computer to sleep"}}}},
      {"helper waiting for approval",
       [](auto& f, auto&) { f.helper = HelperState::approval; },
       {.mode = "blocked", .detail = "Waiting for your approval in System Settings \u2192 Login Items"}},
      {"helper unavailable without message",
       [](auto& f, auto&) { f.helper = HelperState::unavailable; },
       {.detail = "The helper is not available"}},
      {"too hot: blocked by the thermal row",
       [](auto& f, auto&) { f.thermal = 3; },
       {.mode = "blocked", .detail = "Too hot: Underway is paused", .hold = false}},
      {"last work six minutes ago: standby",
       [](auto& f, auto&) {
         f.working = 0;
         f.last_work_at = kNow - 6 * kMin;
       },
       {.mode = "standby", .title = "Nothing to keep awake for", .tone = "neutral", .hold = false}},
      {"last work four minutes ago: hold",
       [](auto& f, auto&) {
         f.working = 0;
         f.last_work_at = kNow - 4 * kMin;
       },
       {.mode = "underway", .detail = "Up next has work soon \u00b7 on battery", .hold = true}},
      {"queued work soon",
       [](auto& f, auto&) {
         f.working = 0;
         f.queue_soon = true;
       },
       {.detail = "Up next has work soon \u00b7 on battery", .hold = true}},
      {"not only while work",
       [](auto& f, auto& s) {
         f.working = 0;
         s.only_while_work = false;
       },
       {.mode = "underway", .hold = true}},
      {"hold before sleep is disabled",
       [](auto& f, auto&) { f.sleep_disabled = false; },
       {.mode = "underway",
        .title = "Getting ready\u2026",
        .detail = "Turning sleep on lid close off.",
        .tone = "warn",
        .safe = false,
        .rows = {{"sleep", 1, "Turning sleep on lid close off\u2026"}}}},
      {"the full safe card",
       [](auto& f, auto&) {
         f.working = 3;
         f.battery = {false, 28, false, 135};
       },
       {.mode = "underway",
        .title = "Safe to close the lid",
        .detail = "3 agents working \u00b7 about 2 h on battery",
        .tone = "warn",
        .safe = true,
        .hold = true,
        .rows = {{"power", 1, "Battery 28%, stops at 20% \u00b7 about 2 h left"},
                 {"sleep", 0, "Sleep on lid close is off"},
                 {"helper", 0, "Helper allowed and running"},
                 {"network", 0, "Online via Wi-Fi"},
                 {"backup", 0, "Backup: Ann\u2019s iPhone"},
                 {"resume", 0, "Agents resume after a network drop"}},
        .until = std::optional<std::int64_t>{kNow + 7 * 60 * kMin}}},
      {"no warnings: tone ok",
       [](auto& f, auto&) {
         f.battery = {true, 100, false, std::nullopt};
       },
       {.detail = "1 agent working \u00b7 on the charger", .tone = "ok", .rows = {{"power", 0, "On the charger"}}}},
      {"89 minutes",
       [](auto& f, auto&) { f.battery.remaining_min = 89; },
       {.rows = {{"power", 0, "Battery 80%, stops at 20% \u00b7 about 89 min left"}}}},
      {"149 minutes: (149 + 30) / 60 in whole hours",
       [](auto& f, auto&) { f.battery.remaining_min = 149; },
       {.rows = {{"power", 0, "Battery 80%, stops at 20% \u00b7 about 2 h left"}}}},
      {"150 minutes",
       [](auto& f, auto&) { f.battery.remaining_min = 150; },
       {.rows = {{"power", 0, "Battery 80%, stops at 20% \u00b7 about 3 h left"}}}},
      {"29 % warns",
       [](auto& f, auto&) { f.battery.percent = 29; },
       {.rows = {{"power", 1, "Battery 29%, stops at 20%"}}}},
      {"30 % is fine",
       [](auto& f, auto&) { f.battery.percent = 30; },
       {.rows = {{"power", 0, "Battery 30%, stops at 20%"}}}},
      {"a hand-edited floor of 250 warns up to 254",
       [](auto& f, auto& s) {
         s.enabled = false;
         s.battery_floor = 250;
         f.battery.percent = 254;
       },
       {.rows = {{"power", 1, "Battery 254%, stops at 250%"}}}},
      {"no battery data: no power row", [](auto& f, auto&) { f.battery = {}; }, {.rows = {{"power", -1, ""}}}},
      {"offline 59 s",
       [](auto& f, auto&) {
         f.net = {};
         f.net.offline_for_ms = 59'000;
       },
       {.rows = {{"network", 1, "Offline"}}}},
      {"offline 150 s",
       [](auto& f, auto&) {
         f.net = {};
         f.net.offline_for_ms = 150'000;
       },
       {.rows = {{"network", 1, "Offline for 2 min"}}}},
      {"on the hotspot without backup: no backup row",
       [](auto& f, auto& s) {
         s.backup_ssid.reset();
         f.net.hotspot = true;
         f.net.via.reset();
       },
       {.rows = {{"backup", -1, ""}, {"network", 0, "Online through the iPhone hotspot (the network)"}}}},
      {"no backup network",
       [](auto&, auto& s) { s.backup_ssid.reset(); },
       {.rows = {{"backup", 1, "No backup network"}}}},
      {"backup without password",
       [](auto& f, auto&) { f.backup_password = false; },
       {.rows = {{"backup", 1, "Backup: Ann\u2019s iPhone needs its password"}}}},
      {"iPhone by cable",
       [](auto& f, auto&) { f.net.iphone_usb = true; },
       {.rows = {{"backup", 0, "Backup: iPhone connected by cable"}}}},
      {"auto-resume off",
       [](auto&, auto& s) { s.auto_resume = false; },
       {.rows = {{"resume", 1, "Auto-resume is off"}}}},
      {"running hot",
       [](auto& f, auto&) { f.thermal = 2; },
       {.mode = "underway", .tone = "warn", .rows = {{"thermal", 1, "Running hot: give it some air"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnderwayFacts f = base_facts();
    Settings s = base_settings();
    c.given(f, s);
    const Decision d = underway_decide(f, s, kNow);
    const Want& w = c.want;
    if (w.mode) EXPECT_EQ(d.status.mode, *w.mode);
    if (w.title) EXPECT_EQ(d.status.title, *w.title);
    if (w.detail) EXPECT_EQ(d.status.detail, *w.detail);
    if (w.tone) EXPECT_EQ(d.status.tone, *w.tone);
    if (w.safe) EXPECT_EQ(d.status.safe, *w.safe);
    if (w.hold) EXPECT_EQ(d.status.hold, *w.hold);
    if (w.enabled) EXPECT_EQ(d.status.settings.enabled, *w.enabled);
    if (w.stop) EXPECT_EQ(d.stop, *w.stop);
    if (w.until) EXPECT_EQ(d.status.until, *w.until);
    for (const auto& [id, level, label] : w.rows) {
      const StatusCheck* row = find_check(d.status, id);
      if (level < 0) {
        EXPECT_EQ(row, nullptr) << id;
        continue;
      }
      ASSERT_NE(row, nullptr) << id;
      EXPECT_EQ(static_cast<int>(row->level), level) << id;
      EXPECT_EQ(row->label, label) << id;
    }
  }
}

TEST(UnderwayDecide, CardJsonKeepsItsMemberOrder) {
  const Decision d = underway_decide(base_facts(), base_settings(), kNow);
  const ordered_json j = status_json(d.status);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"mode", "tone", "pill", "title", "detail", "safe", "hold", "checks",
                                            "settings", "helper", "helperError", "backupPassword", "battery",
                                            "lidClosed", "lowPower", "net", "working", "until"}));
  EXPECT_EQ(dump_compact(j["checks"][0]), R"({"id":"sleep","level":"ok","label":"Sleep on lid close is off"})");
  EXPECT_EQ(
      dump_compact(j["net"]),
      R"({"online":true,"via":"Wi-Fi","hotspot":false,"iphoneUsb":false,"offlineForMs":null,"onlineSince":null,"backupAttempt":null})");
  EXPECT_EQ(dump_compact(j["battery"]), R"({"ac":false,"percent":80,"charging":false,"remainingMin":null})");
}

}  // namespace
}  // namespace korvane
