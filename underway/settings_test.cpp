#include "underway/settings.h"

#include <gtest/gtest.h>

#include "base/test_support.h"
#include "underway/underway.h"

namespace korvane {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

Settings with(std::function<void(Settings&)> change) {
  Settings s;
  change(s);
  return s;
}

TEST(UnderwaySettings, ReadsObjectsAndArraysWithDefaults) {
  const Settings all = {true, false, 0, 4294967295u, false, "Backup", true, -5};
  const std::pair<const char*, Settings> cases[] = {
      {"{}", Settings{}},
      {R"({"enabled":true})", with([](Settings& s) { s.enabled = true; })},
      {R"({"enabled":true,"onlyWhileWork":false,"batteryFloor":0,"maxHours":4294967295,"autoResume":false,)"
       R"("backupSsid":"Backup","acknowledged":true,"enabledAt":-5,"unknown":[1]})",
       all},
      {R"({"backupSsid":null,"enabledAt":null,"batteryFloor":255})", with([](Settings& s) { s.battery_floor = 255; })},
      {"[]", Settings{}},
      {"[true, true, 30]", with([](Settings& s) {
         s.enabled = true;
         s.battery_floor = 30;
       })},
      {R"([true,false,0,4294967295,false,"Backup",true,-5])", all},
      {R"([false,true,20,8,true,null,false,null])", Settings{}},
  };
  for (const auto& [text, expected] : cases) {
    auto got = parse_settings(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
    EXPECT_EQ(*got, expected) << text;
  }
}

TEST(UnderwaySettings, AnyFaultMakesTheWholeFileUnreadable) {
  const char* bad[] = {
      R"({"batteryFloor":300})",
      R"({"batteryFloor":-1})",
      R"({"batteryFloor":"20"})",
      R"({"batteryFloor":20.0})",
      R"({"maxHours":-1})",
      R"({"maxHours":4294967296})",
      R"({"enabled":null})",  // only the optional fields take null
      R"({"enabled":1})",
      R"({"backupSsid":5})",
      R"({"enabledAt":1.5})",
      R"({"enabledAt":9223372036854775808})",
      R"({"enabled":true,"enabled":false})",
      R"([false,true,20,8,true,null,false,null,1])",
      R"([null])",
      R"("enabled")",
      R"({"enabled":true} x)",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_settings(text).has_value()) << text;
}

TEST(UnderwaySettings, LoadReplacesTheSettingsOnlyWhenTheFileReads) {
  TempDir tmp;
  Underway underway;
  write_text(tmp / "underway.json", R"({"batteryFloor":300,"enabled":true})");
  EXPECT_FALSE(load_underway_settings(underway, tmp / "underway.json"));
  EXPECT_FALSE(load_underway_settings(underway, tmp / "missing.json"));
  EXPECT_EQ(settings_snapshot(underway), Settings{});

  write_text(tmp / "underway.json", R"({"enabled":true,"maxHours":0})");
  EXPECT_TRUE(load_underway_settings(underway, tmp / "underway.json"));
  EXPECT_EQ(settings_snapshot(underway), with([](Settings& s) {
              s.enabled = true;
              s.max_hours = 0;
            }));
}

}  // namespace
}  // namespace korvane
