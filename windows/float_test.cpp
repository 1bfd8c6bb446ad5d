#include "windows/float.h"

#include "app/events.h"
#include "windows/window_test_support.h"

namespace korvane {
namespace {

namespace ev = events;
using testing::WindowFixture;

class FloatTest : public WindowFixture {
 protected:
  void SetUp() override { start(); }
  void open(const std::string& id) { ASSERT_TRUE(open_float(cx(), id, "T " + id, std::nullopt)); }
};

TEST_F(FloatTest, OpenCreatesOneRegisteredWindowAndAnnouncesIt) {
  ASSERT_EQ(cmd_float_open(cx(), "abc-1", "Agent"), json(nullptr));
  auto w = fake->windows.window("float-abc-1");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.width, 900);
  EXPECT_EQ(w->options.height, 680);
  EXPECT_EQ(w->options.min_width, 420);
  EXPECT_EQ(w->options.min_height, 320);
  EXPECT_EQ(w->options.init_script, "window.__KORVANE_FLOAT__ = 'abc-1';");
  EXPECT_EQ(w->title, "Agent");
  EXPECT_EQ(event_labels(ev::kFloats), std::vector<std::string>{"*"});
  EXPECT_EQ(fake->events.named(ev::kFloats)[0].payload, json::array({"abc-1"}));
  EXPECT_EQ(savers.size(), 1u);

  // A second open only brings the window forward.
  fake->windows.user_minimize("float-abc-1");
  ASSERT_EQ(cmd_float_open(cx(), "abc-1", "Other"), json(nullptr));
  EXPECT_EQ(fake->windows.calls.count("create float-abc-1"), 1u);
  EXPECT_FALSE(fake->windows.window("float-abc-1")->minimized);
  EXPECT_EQ(fake->windows.window("float-abc-1")->title, "Agent");
  EXPECT_EQ(fake->events.count(ev::kFloats), 1u);
}

TEST_F(FloatTest, OnlyLettersDigitsAndDashesMakeAWindowId) {
  for (std::string bad : {"", "a_b", "\xc3\xa9t\xc3\xa9", "a b", "a'b"}) {
    EXPECT_EQ(cmd_float_open(cx(), bad, "x"), std::unexpected(std::string("not a session id"))) << bad;
  }
  for (std::string good : {"view-queue", "grid-17", "ABC-123"}) EXPECT_TRUE(cmd_float_open(cx(), good, "x")) << good;
  EXPECT_EQ(fake->windows.labels().size(), 4u);
}

TEST_F(FloatTest, DockRecallJumpAndFocusReachTheRightWindows) {
  open("view-queue");
  open("s1");
  open("s2");
  {
    std::lock_guard lock(state->grid_mu);
    state->grid_registry["float-grid-5"] = {"s3"};
  }
  fake->windows.user_minimize("main");
  fake->events.clear();

  // Dock: main comes forward, hears the id, the view window goes away.
  ASSERT_EQ(cmd_float_dock(cx(), "float-view-queue"), json(nullptr));
  EXPECT_FALSE(fake->windows.window("main")->minimized);
  EXPECT_TRUE(state->main_window_shown);
  ASSERT_EQ(event_labels(ev::kFloatDocked), std::vector<std::string>{"main"});
  EXPECT_EQ(fake->events.named(ev::kFloatDocked)[0].payload, "view-queue");
  EXPECT_FALSE(fake->windows.exists("float-view-queue"));
  EXPECT_EQ(window_showing(*state, "view-queue"), std::nullopt);

  // Jump leaves the caller open.
  ASSERT_EQ(cmd_float_jump(cx(), "s9"), json(nullptr));
  EXPECT_EQ(fake->events.named(ev::kFloatDocked).back().payload, "s9");

  // Recall: from a grid by release to that grid alone; from a float by closing it.
  ASSERT_EQ(cmd_float_recall(cx(), "s3"), json(nullptr));
  EXPECT_EQ(event_labels(ev::kGridRelease), std::vector<std::string>{"float-grid-5"});
  ASSERT_EQ(cmd_float_recall(cx(), "s1"), json(nullptr));
  EXPECT_FALSE(fake->windows.exists("float-s1"));
  ASSERT_EQ(cmd_float_recall(cx(), "nobody"), json(nullptr));

  // Focus: a shown session's window alone hears it; any other goes to the main window.
  EXPECT_EQ(cmd_float_focus(cx(), "nobody", json{{"k", 0}}), json(false));
  EXPECT_EQ(cmd_float_focus(cx(), "s2", json{{"k", 1}}), json(true));
  auto focus = fake->events.named(ev::kFocus);
  ASSERT_EQ(focus.size(), 2u);
  EXPECT_TRUE(focus[0].to("main"));
  EXPECT_FALSE(focus[0].to("float-s2"));
  EXPECT_EQ(focus[0].payload, (json{{"k", 0}}));
  EXPECT_TRUE(focus[1].to("float-s2"));
  EXPECT_FALSE(focus[1].to("main"));
  EXPECT_EQ(focus[1].payload, (json{{"k", 1}}));
  EXPECT_TRUE(fake->windows.window("float-s2")->focused);

  // Floats: no grid ids, grid sessions and view ids kept.
  open("view-costs");
  {
    std::lock_guard lock(state->float_mu);
    state->float_registry["float-grid-5"] = "grid-5";
  }
  auto list = cmd_floats(cx()).value();
  std::vector<std::string> ids = list.get<std::vector<std::string>>();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"s2", "s3", "view-costs"}));
}

TEST_F(FloatTest, DockFromAWindowOutsideTheRegistrySendsNothing) {
  platform::WindowOptions o;
  o.label = "float-stray";
  ASSERT_TRUE(fake->windows.create(o));
  ASSERT_EQ(cmd_float_dock(cx(), "float-stray"), json(nullptr));
  EXPECT_EQ(fake->events.count(ev::kFloatDocked), 0u);
  EXPECT_FALSE(fake->windows.exists("float-stray"));
  EXPECT_TRUE(state->main_window_shown);
}

TEST_F(FloatTest, TrackFollowsOnlyFloatWindowsToValidSessions) {
  open("s1");
  open("view-agents");
  ASSERT_EQ(cmd_float_track(cx(), "float-s1", "s2"), json(nullptr));
  EXPECT_EQ(window_showing(*state, "s2"), "float-s1");
  EXPECT_EQ(window_showing(*state, "s1"), std::nullopt);
  EXPECT_TRUE(fake->windows.exists("float-s1"));
  EXPECT_EQ(fake->events.named(ev::kFloats).back().payload, json::array({"s2", "view-agents"}));

  struct Case {
    std::string caller, session, error;
  } cases[] = {
      {"main", "s3", "Not an agent's window."},          {"float-view-agents", "s3", "Not an agent's window."},
      {"float-nowhere", "s3", "Not an agent's window."}, {"float-s1", "", "not a session id"},
      {"float-s1", "a_b", "not a session id"},           {"float-s1", "grid-9", "not a session id"},
      {"float-s1", "view-costs", "not a session id"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cmd_float_track(cx(), c.caller, c.session), std::unexpected(c.error)) << c.caller << " " << c.session;
  EXPECT_EQ(window_showing(*state, "s2"), "float-s1");
  EXPECT_EQ(window_showing(*state, "s3"), std::nullopt);
}

TEST_F(FloatTest, NewGridsGetTheirFirstLayoutAndUniqueIds) {
  struct Case {
    int n;
    std::string layout;
  } cases[] = {{0, "2v"}, {1, "2v"}, {2, "2v"}, {3, "3v"}, {4, "4"}, {5, "c122"}, {6, "c222"}, {7, "c222"}};
  std::set<std::string> ids;
  for (const auto& c : cases) {
    std::vector<std::string> sessions;
    for (int i = 0; i < c.n; ++i) sessions.push_back("s" + std::to_string(i));
    auto id = cmd_grid_new(cx(), sessions);  // the clock stands still: one millisecond for all
    ASSERT_TRUE(id);
    ids.insert(id->get<std::string>());
    auto saved = cmd_grid_state_load(cx(), *id).value();
    EXPECT_EQ(saved["layout"], c.layout);
    EXPECT_EQ(saved["active"], 0);
    EXPECT_EQ(saved["panes"].size(), std::size_t(std::min(c.n, 6)));
    EXPECT_EQ(fake->windows.window("float-" + id->get<std::string>())->title, "Korvane");
  }
  EXPECT_EQ(ids.size(), std::size(cases));
  EXPECT_EQ(*ids.begin(), "grid-" + std::to_string(clock.wall_ms()));
  // Compact, keys in order.
  const std::string text = read("grids.json");
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.rfind("{\"grid-", 0), 0u);
}

TEST_F(FloatTest, FloatToGridAndGridTrackMoveSessionsBetweenWindows) {
  EXPECT_EQ(cmd_float_to_grid(cx(), "main", "3v"), std::unexpected(std::string("Not an agent's window.")));
  open("s1");
  open("s2");
  open("view-queue");
  EXPECT_EQ(cmd_float_to_grid(cx(), "float-view-queue", "3v"), std::unexpected(std::string("Not an agent's window.")));

  auto a = cmd_float_to_grid(cx(), "float-s1", "weird").value().get<std::string>();
  EXPECT_EQ(cmd_grid_state_load(cx(), a).value(), (json{{"active", 0}, {"layout", "weird"}, {"panes", {"s1"}}}));
  auto list = cmd_window_list(cx()).value();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(json(list[1]),
            (json{{"label", "float-s1"}, {"id", a}, {"focused", false}, {"title", "T s1"}, {"sessions", {"s1"}}}));
  // A grid window is no longer a single agent's window.
  EXPECT_EQ(cmd_float_to_grid(cx(), "float-s1", "2v"), std::unexpected(std::string("Not an agent's window.")));
  EXPECT_EQ(cmd_float_track(cx(), "float-s1", "s7"), std::unexpected(std::string("Not an agent's window.")));

  auto b = cmd_grid_new(cx(), {}).value().get<std::string>();
  const std::string lb = "float-" + b;
  fake->events.clear();
  // Grid B takes s1 from grid A and s2 from its float window.
  ASSERT_EQ(cmd_grid_track(cx(), lb, {"s1", "s2", "s1"}), json(nullptr));
  EXPECT_EQ(event_labels(ev::kGridRelease), std::vector<std::string>{"float-s1"});
  EXPECT_EQ(fake->events.named(ev::kGridRelease)[0].payload, "s1");
  EXPECT_FALSE(fake->windows.exists("float-s2"));
  const json after = cmd_window_list(cx()).value();
  for (const auto& e : after) {
    if (e["label"] == "float-s1") {
      EXPECT_EQ(e["sessions"], json::array());
    }
    if (e["label"] == lb) {
      EXPECT_EQ(e["sessions"], json::array({"s1", "s2", "s1"}));
    }
  }
  EXPECT_EQ(window_showing(*state, "s1"), lb);
  EXPECT_EQ(event_labels(ev::kFloats).back(), "*");

  // Reporting what it already shows releases and closes nothing.
  fake->events.clear();
  const auto closes = count_op(fake->windows.calls, "close");
  ASSERT_EQ(cmd_grid_track(cx(), lb, {"s1", "s2"}), json(nullptr));
  EXPECT_EQ(fake->events.count(ev::kGridRelease), 0u);
  EXPECT_EQ(count_op(fake->windows.calls, "close"), closes);
}

TEST_F(FloatTest, GridStatesSurviveABadFileAndPreviewWritesNothing) {
  EXPECT_EQ(cmd_grid_state_load(cx(), "grid-1"), json(nullptr));
  write("grids.json", "{not json");
  EXPECT_EQ(cmd_grid_state_load(cx(), "grid-1"), json(nullptr));
  ASSERT_EQ(cmd_grid_state_save(cx(), "grid-2", json{{"b", 1}, {"a", 2}}), json(nullptr));
  EXPECT_EQ(read("grids.json"), R"({"grid-2":{"a":2,"b":1}})");
  EXPECT_EQ(read("grids.json.unreadable"), "{not json");  // the other grids' layouts, kept

  state->may_write_grids = [] { return false; };
  ASSERT_EQ(cmd_grid_state_save(cx(), "grid-3", json(1)), json(nullptr));
  EXPECT_EQ(read("grids.json"), R"({"grid-2":{"a":2,"b":1}})");
  EXPECT_EQ(cmd_grid_state_load(cx(), "grid-2").value(), (json{{"a", 2}, {"b", 1}}));
}

TEST_F(FloatTest, WindowListFocusAndPalettePick) {
  // The members come in this order, not sorted.
  EXPECT_EQ(cmd_window_list(cx()).value().dump(),
            R"([{"label":"main","id":null,"focused":true,"title":null,"sessions":[]}])");
  open("zz");
  open("view-agents");
  open("aa");
  auto list = cmd_window_list(cx()).value();
  std::vector<std::string> labels;
  for (const auto& e : list) labels.push_back(e["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "float-aa", "float-view-agents", "float-zz"}));
  EXPECT_EQ(list[1]["focused"], true);
  EXPECT_EQ(list[2]["id"], "view-agents");

  EXPECT_EQ(cmd_window_focus(cx(), "float-gone"), std::unexpected(std::string("That window is closed.")));
  fake->windows.calls.fail("focus float-zz", "no focus here");
  EXPECT_EQ(cmd_window_focus(cx(), "float-zz"), std::unexpected(std::string("no focus here")));
  fake->windows.calls.fail("focus main", "broken");
  ASSERT_TRUE(fake->windows.hide("main"));
  EXPECT_EQ(cmd_window_focus(cx(), "main"), json(nullptr));
  EXPECT_TRUE(fake->windows.window("main")->visible);

  fake->windows.user_minimize("main");
  fake->windows.calls.clear();
  ASSERT_EQ(cmd_palette_pick(cx(), json{{"kind", "new-window"}}), json(nullptr));
  EXPECT_FALSE(fake->windows.window("main")->minimized);
  auto pick = fake->events.named(ev::kPalettePick);
  ASSERT_EQ(pick.size(), 1u);
  EXPECT_TRUE(pick[0].to("main"));
  EXPECT_EQ(pick[0].payload, (json{{"kind", "new-window"}}));
}

}  // namespace
}  // namespace korvane
