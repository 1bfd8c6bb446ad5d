#include "windows/mission.h"

#include "app/events.h"
#include "windows/window_test_support.h"

namespace korvane {
namespace {

using testing::WindowFixture;

ListedWindow dock(double layer, double w, double h, std::optional<double> alpha = std::nullopt) {
  return {"Dock", layer, w, h, alpha};
}

TEST(MissionRule, TheBackdropIsTheFirstLargeDockWindowAtLayerTwenty) {
  struct Case {
    std::vector<ListedWindow> list;
    std::string found;
  } cases[] = {
      {{}, "None"},
      {{dock(20, 639, 900)}, "None"},
      {{dock(20, 640, 400)}, "Some(DockWindow { layer: 20, w: 640.0, h: 400.0, alpha: 1.0 })"},
      {{dock(20, 100, 100), dock(20, 1512, 982, 0.5)},
       "Some(DockWindow { layer: 20, w: 1512.0, h: 982.0, alpha: 0.5 })"},
      {{ListedWindow{"Finder", 20, 2000, 2000, 1}}, "None"},
      {{dock(20.9, 700, 500)}, "Some(DockWindow { layer: 20, w: 700.0, h: 500.0, alpha: 1.0 })"},
      {{dock(19, 2000, 2000)}, "None"},
      {{ListedWindow{"Dock", std::nullopt, 2000, 2000, 1}}, "None"},  // layer -1
  };
  for (const auto& c : cases) EXPECT_EQ(describe_backdrop(find_backdrop(dock_windows(c.list))), c.found);
  EXPECT_EQ(dock_windows({ListedWindow{"Dock", std::nan(""), std::nullopt, std::nullopt, std::nullopt}})[0].layer, 0);
  DockWindow nan{20, std::nan(""), 500, 1};
  EXPECT_TRUE(backdrop_changed(nan, nan));
  EXPECT_FALSE(backdrop_changed(DockWindow{20, 700, 500, 1}, DockWindow{20, 700, 500, 1}));
}

class MissionTest : public WindowFixture {
 protected:
  void SetUp() override {
    state->log_folder = [this] { return std::optional(dir / "logs"); };
  }
  std::vector<std::string> log_lines() {
    std::ifstream in(dir / "logs" / "mission.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }
  std::vector<json> sent() {
    std::vector<json> out;
    for (const auto& e : fake->events.named(events::kMissionControl)) {
      EXPECT_TRUE(e.to_all());
      out.push_back(e.payload);
    }
    return out;
  }
};

TEST_F(MissionTest, ListPassesReportOpeningAndClosingOnce) {
  MissionMemory memory;
  mission_pass_list(cx(), memory, {});
  mission_pass_list(cx(), memory, {dock(20, 1512, 982)});
  mission_pass_list(cx(), memory, {dock(20, 1512, 982)});
  mission_pass_list(cx(), memory, {dock(20, 1512, 982, 0.8)});  // logged, nothing sent
  mission_pass_list(cx(), memory, {});
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"dock backdrop Some(DockWindow { layer: 20, w: 1512.0, h: 982.0, alpha: 1.0 })",
                                      "dock backdrop Some(DockWindow { layer: 20, w: 1512.0, h: 982.0, alpha: 0.8 })",
                                      "dock backdrop None"}));
  EXPECT_EQ(sent(), (std::vector<json>{true, false}));
}

TEST_F(MissionTest, OverviewStateDrivesTheCardsAndDismissClearsThem) {
  MissionMemory memory;
  mission_pass_overview(cx(), memory, std::nullopt);
  EXPECT_TRUE(sent().empty());
  mission_pass_overview(cx(), memory, true);
  mission_pass_overview(cx(), memory, true);
  EXPECT_EQ(sent(), (std::vector<json>{true}));

  ASSERT_EQ(cmd_mission_dismiss(cx()), json(nullptr));
  EXPECT_EQ(sent(), (std::vector<json>{true, false}));
  EXPECT_EQ(log_lines().back(), "dismissed: a window of ours was picked");
  // The overview goes: the detector's own close changes nothing more.
  mission_pass_overview(cx(), memory, false);
  EXPECT_EQ(sent().size(), 2u);
  // Dismiss while nothing shows writes and sends nothing.
  const auto lines = log_lines().size();
  ASSERT_EQ(cmd_mission_dismiss(cx()), json(nullptr));
  EXPECT_EQ(log_lines().size(), lines);
  EXPECT_EQ(sent().size(), 2u);
  // Opening again is reported again.
  mission_pass_overview(cx(), memory, true);
  EXPECT_EQ(sent().back(), true);
}

TEST_F(MissionTest, AFullLogStartsOver) {
  std::filesystem::create_directories(dir / "logs");
  std::ofstream(dir / "logs" / "mission.log") << std::string(200001, 'x');
  ASSERT_EQ(cmd_mission_log(cx(), "main heard true"), json(nullptr));
  EXPECT_EQ(read("logs/mission.log"), std::to_string(clock.wall_ms()) + " main heard true\n");
  std::ofstream(dir / "logs" / "mission.log", std::ios::trunc) << std::string(200000, 'x');
  ASSERT_EQ(cmd_mission_log(cx(), "again"), json(nullptr));
  EXPECT_EQ(std::filesystem::file_size(dir / "logs" / "mission.log"),
            200000u + std::to_string(clock.wall_ms()).size() + 7);
}

TEST_F(MissionTest, TheDetectorIsInertWhereTheDesktopCannotTell) {
  fake->displays.set_overview_active(std::nullopt);
  watch_mission_control(cx());  // returns at once
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace korvane
