#include "windows/frames.h"

#include "app/events.h"
#include "windows/window_test_support.h"

namespace korvane {
namespace {

using testing::WindowFixture;

const char* kValid = R"({
  "main": {"x": 120, "y": 80.5, "w": 1280, "h": 820, "zoomed": false, "full": false},
  "floats": [{"id": "s1", "title": "Alpha", "frame": {"x": 10, "y": 20, "w": 700, "h": 500, "zoomed": true}}]
})";

TEST(SavedWindows, ReadsStrictlyAndWritesTheFixedLayout) {
  auto saved = parse_saved_windows(kValid);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->main, (Frame{120, 80.5, 1280, 820, false, false}));
  ASSERT_EQ(saved->floats.size(), 1u);
  EXPECT_EQ(saved->floats[0], (Floating{"s1", "Alpha", Frame{10, 20, 700, 500, true, false}}));
  EXPECT_EQ(parse_saved_windows(serialize_saved_windows(*saved)), saved);
  EXPECT_EQ(serialize_saved_windows(Saved{}), "{\n  \"main\": null,\n  \"floats\": []\n}");
  EXPECT_EQ(parse_saved_windows(R"({"main": null, "extra": 1})"), Saved{});

  const char* rejected[] = {
      R"({"floats": [{"id": "s1", "frame": {"x": 1, "y": 1, "w": 1, "h": 1}}]})",  // no title
      R"({"main": {"x": 1, "y": 1, "w": 1, "h": null}})",
      R"({"main": {"x": 1, "y": 1, "w": 1, "h": "2"}})",
      R"({"main": {"x": 1, "y": 1, "w": 1}})",
      R"({"main": null, "main": null})",
      R"({"main": null} x)",
      R"({"main": {"x": 1, "y": 1, "w": 1, "h": 1, "zoomed": 1}})",
      R"([])",
  };
  for (const char* text : rejected) EXPECT_EQ(parse_saved_windows(text), std::nullopt) << text;
}

TEST(SavedWindows, OnScreenMeansTheTitleBarMiddleIsOnAMonitor) {
  std::vector<platform::Rect> one{{0, 0, 1440, 900}};
  EXPECT_TRUE(frame_on_screen({100, 50, 800, 600}, one));
  EXPECT_FALSE(frame_on_screen({-900, 50, 800, 600}, one));  // middle at -500
  EXPECT_FALSE(frame_on_screen({100, 890, 800, 600}, one));  // top + 10 = 900
  EXPECT_TRUE(frame_on_screen({1000, 0, 879, 600}, one));    // middle at 1439.5
  EXPECT_FALSE(frame_on_screen({1000, 0, 880, 600}, one));   // middle at 1440
  EXPECT_FALSE(frame_on_screen({100, 50, 800, 600}, {}));
}

class FramesTest : public WindowFixture {
 protected:
  void SetUp() override { start(); }
};

TEST_F(FramesTest, TwoSecondsOfMovesMakeAboutFourWrites) {
  ASSERT_TRUE(open_float(cx(), "s1", "Alpha", std::nullopt));
  run_savers();
  // A virtual timeline: a move every 20 ms for two seconds; a waiting saver runs
  // when its 500 ms are up.
  std::int64_t due = -1;
  int written = 0;
  for (int t = 0; t <= 2000; t += 20) {
    if (due >= 0 && t >= due) {
      run_savers();
      ++written;
      due = -1;
    }
    fake->windows.user_move("float-s1", t, 40);
    if (!savers.empty() && due < 0) due = t + 500;
  }
  if (!savers.empty()) {
    run_savers();
    ++written;
  }
  EXPECT_GE(written, 4);
  EXPECT_LE(written, 5);
  auto saved = parse_saved_windows(read("windows.json"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->floats.size(), 1u);
  EXPECT_EQ(saved->floats[0].frame.x, 2000);
}

TEST_F(FramesTest, FloatWindowComesBackWhereItWasAfterARestart) {
  ASSERT_TRUE(open_float(cx(), "s1", "Alpha", std::nullopt));
  ASSERT_TRUE(open_float(cx(), "gone", "Closed one", std::nullopt));
  fake->windows.user_move("float-s1", 300, 200);
  fake->windows.user_resize("float-s1", 640, 480);
  fake->windows.user_close("float-gone");
  fake->windows.user_close("main");  // hidden, not destroyed: its frame stays
  EXPECT_TRUE(fake->windows.exists("main"));
  EXPECT_FALSE(state->main_window_shown);
  run_savers();
  // Quitting destroys the windows but leaves the file as it was.
  mark_quitting(*state);
  fake->windows.user_close("float-s1");
  run_savers();
  auto saved = parse_saved_windows(read("windows.json"));
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->main);
  ASSERT_EQ(saved->floats.size(), 1u);
  EXPECT_EQ(saved->floats[0].id, "s1");

  make_platform();
  start();
  auto w = fake->windows.window("float-s1");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title, "Alpha");
  EXPECT_EQ(w->frame.x, 300);
  EXPECT_EQ(w->frame.y, 200);
  EXPECT_EQ(w->frame.width, 640);
  EXPECT_EQ(w->frame.height, 480);
  EXPECT_FALSE(fake->windows.exists("float-gone"));
  EXPECT_TRUE(log.empty());
}

TEST_F(FramesTest, RestoreSkipsOffScreenFramesAndReportsWindowsThatFail) {
  write("windows.json", R"({
    "main": {"x": 5000, "y": 10, "w": 800, "h": 600},
    "floats": [
      {"id": "far", "title": "Far", "frame": {"x": 4000, "y": 10, "w": 700, "h": 500}},
      {"id": "a_b", "title": "Bad", "frame": {"x": 10, "y": 10, "w": 700, "h": 500}},
      {"id": "near", "title": "Near", "frame": {"x": 100, "y": 100, "w": 700, "h": 500, "zoomed": true}}
    ]})");
  make_platform();
  start();
  EXPECT_FALSE(fake->windows.calls.called("set_position main"));
  EXPECT_FALSE(fake->windows.calls.called("set_inner_size main"));
  auto far = fake->windows.window("float-far");
  ASSERT_TRUE(far);
  EXPECT_EQ(far->frame.width, 900);
  EXPECT_EQ(far->frame.height, 680);
  auto near = fake->windows.window("float-near");
  ASSERT_TRUE(near);
  EXPECT_EQ(near->frame.x, 100);
  EXPECT_TRUE(near->frame.maximized);
  // Size and position first, then zoom; no un-zoom for a zoomed frame.
  std::vector<std::string> near_calls;
  for (const auto& c : fake->windows.calls.calls())
    if ((c.ends_with(" float-near") && c.find("maxim") != std::string::npos) ||
        c.starts_with("set_inner_size float-near") || c.starts_with("set_position float-near"))
      near_calls.push_back(c);
  EXPECT_EQ(near_calls,
            (std::vector<std::string>{"set_inner_size float-near", "set_position float-near", "maximize float-near"}));
  EXPECT_FALSE(fake->windows.calls.called("unmaximize float-far"));
  EXPECT_EQ(log, std::vector<std::string>{"floating window a_b did not come back: not a session id"});

  // The reopened windows save themselves; the failed one drops out.
  run_savers();
  auto saved = parse_saved_windows(read("windows.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->floats.size(), 2u);
}

TEST_F(FramesTest, AnInvalidFileRestoresNothing) {
  write("windows.json", R"({"main": {"x": 10, "y": 10, "w": 800, "h": 600},
    "floats": [{"id": "s1", "frame": {"x": 10, "y": 10, "w": 700, "h": 500}}]})");
  make_platform();
  start();
  EXPECT_EQ(fake->windows.labels(), std::vector<std::string>{"main"});
  EXPECT_FALSE(fake->windows.calls.called("set_inner_size main"));
}

TEST_F(FramesTest, AQuitDuringASaveKeepsTheFramesWrittenBefore) {
  ASSERT_TRUE(open_float(cx(), "s1", "Alpha", std::nullopt));
  run_savers();
  const std::string at_quit = read("windows.json");
  fake->windows.user_close("float-s1");
  // The quit begins after this saver checked the flag, while it gathers the windows.
  auto path = state->windows_path;
  state->windows_path = [&] {
    mark_quitting(*state);
    return path();
  };
  run_savers();
  EXPECT_EQ(read("windows.json"), at_quit);
  EXPECT_FALSE(std::filesystem::exists(dir / "windows.json.tmp"));
}

TEST_F(FramesTest, ANonFiniteFrameIsLeftOutAndReportedOnce) {
  ASSERT_TRUE(open_float(cx(), "s1", "Alpha", std::nullopt));
  ASSERT_TRUE(open_float(cx(), "s2", "Beta", std::nullopt));
  for (int pass = 0; pass < 3; ++pass) {
    fake->windows.user_move("float-s1", std::nan(""), 0);
    fake->windows.user_move("float-s2", pass, 0);
    run_savers();
  }
  auto saved = parse_saved_windows(read("windows.json"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->floats.size(), 1u);
  EXPECT_EQ(saved->floats[0].id, "s2");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("float-s1"), std::string::npos);
}

}  // namespace
}  // namespace korvane
