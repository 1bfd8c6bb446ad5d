#include "helper/power.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

namespace helper {
namespace {

namespace fs = std::filesystem;
using Supply = std::map<std::string, std::string>;  // file name -> contents

fs::path make_tree(const std::map<std::string, Supply>& supplies) {
  static int n = 0;
  const fs::path root =
      fs::temp_directory_path() / ("korvane-power-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& [name, files] : supplies) {
    fs::create_directories(root / name);
    for (const auto& [file, text] : files) std::ofstream(root / name / file) << text << "\n";
  }
  return root;
}

TEST(HelperPower, ReadsExternalPowerAndSystemBatteryCharge) {
  struct Case {
    const char* what;
    std::map<std::string, Supply> tree;
    bool on_ac;
    std::optional<int> percent;
  };
  const Case cases[] = {
      {"laptop on battery",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "19"}, {"status", "Discharging"}}}},
       false,
       19},
      {"laptop plugged in",
       {{"ADP1", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "5"}}}},
       true,
       5},
      {"USB-C power counts as external",
       {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}}, {"BAT1", {{"type", "Battery"}, {"capacity", "50"}}}},
       true,
       50},
      {"two batteries: the mean",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "10"}}}, {"BAT1", {{"type", "Battery"}, {"capacity", "31"}}}},
       false,
       20},
      {"a mouse battery does not count",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "3"}}}},
       false,
       std::nullopt},
      {"desktop without a battery", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, true, std::nullopt},
      {"unreadable charge",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "full"}}}, {"BAT1", {{"type", "Battery"}, {"capacity", "-4"}}}},
       false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto root = make_tree(c.tree);
    const auto reading = read_power(root);
    EXPECT_EQ(reading.on_ac, c.on_ac);
    EXPECT_EQ(reading.percent, c.percent);
    fs::remove_all(root);
  }
  const auto missing = read_power("/nonexistent/power_supply");
  EXPECT_FALSE(missing.on_ac);
  EXPECT_FALSE(missing.percent);
}

}  // namespace
}  // namespace helper
