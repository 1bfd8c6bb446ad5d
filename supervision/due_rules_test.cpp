// The shared due-rule table, run under the zone of the TZ variable (ctest runs
// this program once per zone the table names).
#include "supervision/due_rules.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <fstream>

#include "supervision/queue_files.h"

namespace korvane {
namespace {

json load_table() {
  std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/due_rules.json");
  return json::parse(in);
}

std::string zone() {
  const char* tz = std::getenv("TZ");
  return tz ? tz : "";
}

// "@YYYY-MM-DD HH:MM[:SS]" local, "@YYYY-MM-DDTHH:MM:SSZ" UTC, to ms.
std::int64_t fixture_time(const std::string& text) {
  tm t{};
  int sec = 0;
  const bool utc = text.back() == 'Z';
  const int got = std::sscanf(text.c_str() + 1, utc ? "%d-%d-%dT%d:%d:%dZ" : "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon,
                              &t.tm_mday, &t.tm_hour, &t.tm_min, &sec);
  EXPECT_GE(got, 5) << text;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(utc ? timegm(&t) : mktime(&t)) * 1000;
}

// Replaces every "@..." string by its time.
json resolve(json value) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (!s.empty() && s.front() == '@') return fixture_time(s);
  } else if (value.is_structured()) {
    for (auto& child : value) child = resolve(child);
  }
  return value;
}

json optional_ms(const std::optional<std::int64_t>& ms) { return ms ? json(*ms) : json(nullptr); }

TEST(DueRules, ZoneOfTheRunIsInForce) {
  const json zones = load_table()["zones"];
  ASSERT_NE(std::find(zones.begin(), zones.end(), zone()), zones.end()) << "run under one of the table's zones";
  tzset();
  // 2026-01-15T12:00Z: New York is 5 h behind, Kolkata 5 h 30 ahead.
  const time_t probe = 1768478400;
  tm local{};
  localtime_r(&probe, &local);
  EXPECT_EQ(local.tm_gmtoff, zone() == "America/New_York" ? -5 * 3600 : 19800);
}

TEST(DueRules, SharedTable) {
  tzset();
  int ran = 0;
  const json table = load_table();
  for (const json& raw : table["cases"]) {
    if (raw.contains("onlyIn") && raw["onlyIn"] != zone()) continue;
    ++ran;
    const json c = resolve(raw);
    const std::string fn = c["fn"];
    const json sent = c.value("sent", json::array());
    json got;
    if (fn == "item_due_at") {
      got = optional_ms(item_due_at(c["item"], sent));
    } else if (fn == "due_now") {
      got = due_now(c["item"], sent, c["now"].get<std::int64_t>());
    } else if (fn == "already_sent") {
      got = already_sent(c["item"], sent);
    } else if (fn == "next_schedule_time") {
      got = optional_ms(next_schedule_time(c["time"].get<std::string>(), weekday_set(c["days"]), c["base"]));
    } else if (fn == "last_sent_at") {
      got = optional_ms(last_sent_at(sent, c["id"].get<std::string>()));
    } else if (fn == "due_item_text") {
      auto entry = due_item_text(c["item"], sent, "label");
      got = entry ? json{{"dueAt", entry->due_at}, {"text", entry->text}} : json(nullptr);
      if (entry) EXPECT_EQ(entry->label, "label");
    } else {
      ADD_FAILURE() << "unknown fn " << fn;
    }
    EXPECT_EQ(got, c["expect"]) << raw["name"].get<std::string>() << " under " << zone();
  }
  EXPECT_GT(ran, 30);
}

TEST(DueRules, WeekdaySetKeepsNonNegativeIntegersOnly) {
  EXPECT_EQ(weekday_set(json::parse(R"([1, -1, 2.5, "3", 9, 4294967297])")), (std::vector<std::uint32_t>{1, 9, 1}));
  EXPECT_TRUE(weekday_set(json("x")).empty());
}

TEST(DueRules, BaseBeyondRepresentableDatesGivesNoTime) {
  EXPECT_EQ(next_schedule_time("09:00", {}, std::numeric_limits<std::int64_t>::max()), std::nullopt);
}

}  // namespace
}  // namespace korvane
