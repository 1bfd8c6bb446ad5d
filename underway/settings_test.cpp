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

TEST(UnderwaySettings, FileIsTenPrettyLinesWrittenThroughARename) {
  TempDir tmp;
  const auto file = tmp.path() / "data" / "underway.json";
  ASSERT_TRUE(write_settings_file(file, Settings{}));
  EXPECT_EQ(testing_support::read_file(file),
            "{\n  \"enabled\": false,\n  \"onlyWhileWork\": true,\n  \"batteryFloor\": 20,\n  \"maxHours\": 8,\n"
            "  \"autoResume\": true,\n  \"backupSsid\": null,\n  \"acknowledged\": false,\n  \"enabledAt\": null\n}");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "data" / "underway.json.tmp"));

  // A write that cannot finish leaves the old file whole: the temporary name is
  // taken by a folder, so the write fails before the rename.
  std::filesystem::create_directory(tmp.path() / "data" / "underway.json.tmp");
  Settings changed;
  changed.enabled = true;
  EXPECT_FALSE(write_settings_file(file, changed));
  EXPECT_EQ(read_settings_file(file), Settings{});
}

TEST(UnderwaySettings, PatchBoundsAndEnabledAt) {
  auto patch = [](const char* text) { return parse_settings_patch(json::parse(text)); };
  struct Case {
    const char* patch;
    std::function<void(Settings&)> want;
  };
  const Case cases[] = {
      {R"({"batteryFloor":3})", [](Settings& s) { s.battery_floor = 5; }},
      {R"({"batteryFloor":95})", [](Settings& s) { s.battery_floor = 80; }},
      {R"({"maxHours":100})", [](Settings& s) { s.max_hours = 72; }},
      {R"({"maxHours":0,"autoResume":null,"other":1})", [](Settings& s) { s.max_hours = 0; }},
      {R"([null,false,30,1,false,true])",
       [](Settings& s) {
         s.only_while_work = false;
         s.battery_floor = 30;
         s.max_hours = 1;
         s.auto_resume = false;
         s.acknowledged = true;
       }},
      {"{}", [](Settings&) {}},
  };
  for (const auto& c : cases) {
    auto p = patch(c.patch);
    ASSERT_TRUE(p) << c.patch;
    Settings got;
    apply_settings_patch(got, *p, 1000);
    EXPECT_EQ(got, with(c.want)) << c.patch;
  }
  for (const char* bad : {R"({"batteryFloor":256})", R"({"batteryFloor":20.0})", R"({"maxHours":-1})",
                          R"({"enabled":"yes"})", R"([1,2,3,4,5,6,7])", "5"}) {
    EXPECT_FALSE(patch(bad)) << bad;
  }

  Settings s;
  apply_settings_patch(s, *patch(R"({"enabled":true})"), 1000);
  EXPECT_EQ(s.enabled_at, 1000);
  apply_settings_patch(s, *patch(R"({"enabled":true})"), 61000);  // re-sent: the limit does not restart
  EXPECT_EQ(s.enabled_at, 1000);
  apply_settings_patch(s, *patch(R"({"enabled":false})"), 62000);
  EXPECT_EQ(s.enabled_at, std::nullopt);
}

}  // namespace
}  // namespace korvane
