#include "windows/tray.h"

#include "app/events.h"
#include "windows/window_test_support.h"

namespace korvane {
namespace {

using testing::WindowFixture;
using Kind = MenuEntry::Kind;
constexpr std::uint64_t kNow = 1'700'000'000'000;

TEST(TrayText, ShortDuration) {
  std::pair<std::int64_t, const char*> cases[] = {{-5, "now"},      {59999, "now"},       {60000, "1m"},
                                                  {3600000, "1h"},  {3660000, "1h 1m"},   {86399999, "23h 59m"},
                                                  {86400000, "1d"}, {2 * 86400000, "2d"}, {300000, "5m"}};
  for (auto [ms, text] : cases) EXPECT_EQ(short_duration(ms), text) << ms;
}

json record(std::string id, std::string status, std::int64_t age_ms = 1000) {
  return json{{"sessionId", id}, {"name", id}, {"status", status}, {"updatedAt", std::int64_t(kNow) - age_ms}};
}

TrayItems gather(std::vector<json> sessions, json cli = nullptr) {
  TrayInputs in;
  in.sessions = make_session_listing(std::move(sessions));
  in.cli_agents = std::move(cli);
  in.now = kNow;
  return gather_tray_items(in);
}

std::vector<std::string> titles(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.kind == Kind::separator ? "-" : e.title);
  return out;
}

TEST(TrayItemsTest, AnEmptyDeskShowsTheCountLineAndTheFixedItems) {
  EXPECT_EQ(titles(tray_entries(gather({}))),
            (std::vector<std::string>{"0 working · 0 idle", "-", "Show Korvane", "New Agent…", "Quit Korvane"}));
}

TEST(TrayItemsTest, FreshnessNamesAndCounts) {
  auto superseded = record("sup", "waiting");
  superseded["supersededBy"] = nullptr;
  auto items = gather({record("a", "waiting", 90000), record("b", "waiting", 90001), superseded,
                       json{{"sessionId", "c"}, {"project", "proj"}, {"status", "idle"}, {"updatedAt", kNow}},
                       json{{"status", "working"}, {"updatedAt", kNow}}, json("not an object")},
                      json::array({json{{"sessionId", "a"}, {"name", "From CLI"}}}));
  ASSERT_EQ(items.needs.size(), 1u);
  EXPECT_EQ(items.needs[0].name, "From CLI");
  EXPECT_EQ(items.idle, 1u);
  ASSERT_EQ(items.working.size(), 1u);
  EXPECT_EQ(items.working[0].name, "agent");
  EXPECT_EQ(tray_entries(items)[0].title, "1 working · 1 needs you · 1 idle");
  EXPECT_EQ(tray_entries(gather({record("a", "waiting"), record("b", "waiting")}))[0].title,
            "0 working · 2 need you · 0 idle");
}

TEST(TrayItemsTest, RunningAgentsCountAsTheWindowShowsThem) {
  auto agent = [](const char* id, const char* status = "idle", const char* state = "working") {
    return json{{"sessionId", id},
                {"name", std::string("cli ") + id},
                {"status", status},
                {"state", state},
                {"startedAt", std::int64_t(kNow) - 60000}};
  };
  auto silent = agent("a");
  silent["startedAt"] = std::int64_t(kNow) - 100000;
  struct Case {
    const char* name;
    std::vector<json> records;
    json cli;
    std::size_t working, needs, idle;
  } cases[] = {
      {"a stale idle record whose agent runs", {record("a", "idle", 600000)}, json::array({agent("a")}), 0, 0, 1},
      {"a stale idle record without its agent", {record("a", "idle", 600000)}, json::array({agent("b")}), 0, 0, 1},
      {"an ended record whose agent runs", {record("a", "ended", 600000)}, json::array({agent("a")}), 0, 0, 1},
      {"a stale question whose agent runs", {record("a", "waiting", 600000)}, json::array({agent("a")}), 0, 1, 0},
      {"an idle record whose agent is in a turn", {record("a", "idle")}, json::array({agent("a", "busy")}), 1, 0, 0},
      {"a busy agent whose turn is done", {record("a", "idle")}, json::array({agent("a", "busy", "done")}), 0, 0, 1},
      {"agents without a record", {}, json::array({agent("b"), agent("c", "busy"), agent("c", "busy")}), 1, 0, 1},
      {"a plugin silent since its agent started", {record("a", "working", 200000)}, json::array({silent}), 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto items = gather(c.records, c.cli);
    EXPECT_EQ(items.working.size(), c.working);
    EXPECT_EQ(items.needs.size(), c.needs);
    EXPECT_EQ(items.idle, c.idle);
  }
  const auto named = gather({record("a", "idle", 600000)}, json::array({agent("a", "busy")}));
  ASSERT_EQ(named.working.size(), 1u);
  EXPECT_EQ(named.working[0].name, "cli a");
}

TEST(TrayItemsTest, SevenWorkingAgentsShowFiveByNameAndAMoreItem) {
  std::vector<json> records;
  for (std::string n : {"g", "c", "a", "f", "b", "e", "d"}) records.push_back(record(n, "working"));
  auto entries = tray_entries(gather(records));
  std::vector<std::string> ids;
  for (const auto& e : entries)
    if (e.kind == Kind::item) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"tray:agent:a", "tray:agent:b", "tray:agent:c", "tray:agent:d",
                                           "tray:agent:e", "tray:view:agents", "tray:show", "tray:new", "tray:quit"}));
  EXPECT_EQ(entries[8].title, "…and 2 more");
  EXPECT_EQ(entries[3].title, "●  a  —  ");
}

TEST(TrayItemsTest, RowDetails) {
  auto with = [](json r, const char* key, json v) {
    r[key] = std::move(v);
    return r;
  };
  const std::int64_t now = kNow;
  struct Case {
    json record;
    std::string detail;
  } cases[] = {
      {with(record("w", "waiting"), "waiting", {{"reason", "permission"}}), "Needs a permission"},
      {with(record("w", "waiting"), "waiting", {{"reason", "permission"}, {"detail", "Run rm -rf build"}}),
       "Run rm -rf build"},
      {with(record("w", "waiting"), "waiting", {{"reason", "other"}, {"since", now - 180000}}),
       "Asked a question · 3m"},
      {record("w", "waiting"), "Asked a question"},
      {with(record("t", "working"), "turn", {{"startedAt", now - 240000}, {"prompt", "Fix the failing tests"}}),
       "4m · Fix the failing tests"},
      {with(record("t", "working"), "turn",
            {{"startedAt", now - 240000},
             {"prompt", "P"},
             {"progress", {{{"at", now - 1000}, {"percent", 40.7}, {"step", "Compile"}}}}}),
       "40% · 4m · Compile"},
      {with(record("t", "working"), "turn",
            {{"startedAt", now - 240000}, {"prompt", "P"}, {"progress", {{{"at", now - 300000}, {"percent", 40}}}}}),
       "4m · P"},
      {with(record("i", "idle"), "subagents",
            {{{"status", "running"}, {"startedAt", now - 120000}}, {{"status", "done"}, {"startedAt", now}}}),
       "1 agent · 2m"},
      {with(record("i", "idle"), "subagents",
            {{{"status", "running"}, {"startedAt", now - 720000}, {"description", "Explore the test suite"}},
             {{"status", "running"}, {"startedAt", now - 60000}}}),
       "2 agents · 12m · Explore the test suite"},
      {with(record("i", "idle"), "subagents",
            {{{"status", "running"}, {"startedAt", now - 60000}, {"progress", {{{"percent", 70}}}}},
             {{"status", "running"}, {"progress", {{{"percent", 30}, {"step", "Read"}}}}}}),
       "2 agents · 30% · 1m · Read"},
  };
  for (const auto& c : cases) {
    auto items = gather({c.record});
    auto& rows = items.needs.empty() ? items.working : items.needs;
    ASSERT_EQ(rows.size(), 1u) << c.detail;
    EXPECT_EQ(rows[0].detail, c.detail);
  }
  // Running sub-agents without a start time count as idle.
  auto idle = gather({with(record("i", "idle"), "subagents", {{{"status", "running"}}})});
  EXPECT_EQ(idle.idle, 1u);
  EXPECT_TRUE(idle.working.empty());
}

TEST(TrayItemsTest, UsageNextAndSpendingGroup) {
  auto r = record("s1", "idle");
  r["name"] = "backend";
  r["rateLimits"] = {{{"kind", "five_hour"}, {"percentUsed", 41.5}, {"resetsAt", "2023-11-14T22:13:20Z"}}};
  TrayInputs in;
  in.now = kNow;
  in.sessions = make_session_listing({r});
  in.local_time = [](std::uint64_t ms, const char* f) {
    const std::string fmt = f;
    const std::string day = ms < kNow + 86400000 ? "Tue" : "Wed";
    if (fmt == "%Y-%m-%d") return day;
    return (fmt == "%a %H:%M" ? day + " " : std::string()) + std::to_string(ms % 1000);
  };
  json item_due_59 = {{"text", "Fix the failing tests please, all of them"}, {"due", std::int64_t(kNow) - 59000}};
  json item_due_61 = {{"text", "old"}, {"due", std::int64_t(kNow) - 61000}};
  json paused = {{"text", "paused"}, {"paused", true}, {"due", std::int64_t(kNow) - 1000}};
  in.queues = {QueueFile{"s1", json{{"items", {item_due_61, paused, item_due_59}}}, {}}};
  in.due_at = [](const json& item, const std::vector<json>&) -> std::optional<std::int64_t> {
    return item["due"].get<std::int64_t>();
  };
  auto items = gather_tray_items(in);
  EXPECT_EQ(items.usage, "5-hour 42%");  // the reset lies in the past
  EXPECT_EQ(items.next, "Next: Fix the failing tests please,… · backend at 0");
  auto entries = tray_entries(items);
  EXPECT_EQ(titles(entries)[2], "Today  ·  5-hour 42%");

  in.queues = {QueueFile{"other", json{{"items", {{{"text", "Later"}, {"due", std::int64_t(kNow) + 86400000}}}}}, {}}};
  in.sessions = nullptr;
  in.today = 3;
  items = gather_tray_items(in);
  EXPECT_EQ(items.next, "Next: Later at Wed 0");
  EXPECT_EQ(titles(tray_entries(items)),
            (std::vector<std::string>{"0 working · 0 idle", "-", "Today $3.00", "Next: Later at Wed 0", "-",
                                      "Show Korvane", "New Agent…", "Quit Korvane"}));
  in.today.reset();
  EXPECT_EQ(titles(tray_entries(gather_tray_items(in)))[2], "Next: Later at Wed 0");
}

TEST(TrayItemsTest, TheItemsStayTheSameUntilTheFirstTextOrFreshnessChanges) {
  auto with = [](json r, const char* key, json v) {
    r[key] = std::move(v);
    return r;
  };
  auto limits = [&](const char* resets_at) {
    return with(record("u", "idle"), "rateLimits",
                {{{"kind", "five_hour"}, {"percentUsed", 10}, {"resetsAt", resets_at}}});
  };
  const std::int64_t now = kNow;
  struct Case {
    const char* name;
    std::vector<json> records;
    std::uint64_t until;
  } cases[] = {
      {"nothing fresh", {record("old", "idle", 90001)}, std::numeric_limits<std::uint64_t>::max()},
      {"an idle record goes stale", {record("i", "idle", 1000)}, kNow + 89001},
      {"a question's age turns a minute",
       {with(record("w", "waiting"), "waiting", {{"reason", "other"}, {"since", now - 30000}})},
       kNow + 30000},
      {"a turn's age turns a minute",
       {with(record("t", "working"), "turn", {{"startedAt", now - 130000}, {"prompt", "P"}})},
       kNow + 50000},
      {"a sub-agent's age turns a minute",
       {with(record("s", "idle"), "subagents", {{{"status", "running"}, {"startedAt", now - 20000}}})},
       kNow + 40000},
      {"the usage's reset counts down a minute", {limits("2023-11-14T22:15:50Z")}, kNow + 30001},
      {"the usage's reset comes", {limits("2023-11-14T22:13:50Z")}, kNow + 30000},
      {"the earliest of several",
       {record("i", "idle", 1000),
        with(record("w", "waiting"), "waiting", {{"reason", "other"}, {"since", now - 30000}})},
       kNow + 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrayInputs in;
    in.sessions = make_session_listing(c.records);
    in.now = kNow;
    std::uint64_t until = 0;
    const TrayItems items = gather_tray_items(in, &until);
    EXPECT_EQ(until, c.until);
    if (until == std::numeric_limits<std::uint64_t>::max()) continue;
    in.now = until - 1;
    EXPECT_EQ(gather_tray_items(in), items);
    in.now = until;
    EXPECT_NE(gather_tray_items(in), items);
  }
}

class TrayTest : public WindowFixture {
 protected:
  void SetUp() override {
    platform::TrayOptions o;
    o.id = kTrayId;
    o.menu = {platform::MenuItem::action("tray:show", "Show Korvane"),
              platform::MenuItem::action("tray:quit", "Quit Korvane")};
    ASSERT_TRUE(fake->tray.create(o));
  }
  void rebuild() {
    TraySources src;
    src.sessions = [this] { return make_session_listing(sessions); };
    src.underway = [this] { return underway; };
    tray_rebuild(cx(), tray, json::array(), src);
  }
  Tray tray;
  std::vector<json> sessions;
  std::optional<TrayUnderway> underway;
};

TEST_F(TrayTest, RebuildsTouchTheItemOnlyWhenSomethingChanged) {
  sessions = {record("a", "waiting")};
  rebuild();
  auto item = fake->tray.item(kTrayId);
  EXPECT_EQ(item->menus_installed, 2);
  EXPECT_EQ(item->title, "1");
  EXPECT_EQ(item->menu[3].text, "⚠  a  —  Asked a question");

  fake->tray.calls.clear();
  rebuild();
  EXPECT_EQ(count_op(fake->tray.calls, "exists"), fake->tray.calls.calls().size());

  // Only a detail changes: that one item, in place.
  sessions[0]["waiting"] = {{"reason", "permission"}};
  rebuild();
  EXPECT_EQ(fake->tray.item(kTrayId)->menus_installed, 2);
  EXPECT_EQ(fake->tray.item(kTrayId)->menu[3].text, "⚠  a  —  Needs a permission");
  EXPECT_EQ(count_op(fake->tray.calls, "set_item_text"), 1u);

  // A new row changes the shape: a new menu; no row needs the user: no title.
  sessions = {record("a", "working"), record("b", "working")};
  rebuild();
  EXPECT_EQ(fake->tray.item(kTrayId)->menus_installed, 3);
  EXPECT_EQ(fake->tray.item(kTrayId)->title, std::nullopt);
}

TEST_F(TrayTest, TheSameRecordsAtTheSameTimeAreNotGatheredAgainButChangesAreSeen) {
  auto listing = make_session_listing({record("a", "waiting")});
  TraySources src;
  src.sessions = [&] { return listing; };
  auto rebuild_with = [&] { tray_rebuild(cx(), tray, json::array(), src); };
  rebuild_with();
  EXPECT_EQ(fake->tray.item(kTrayId)->menu[3].text, "⚠  a  —  Asked a question");

  // Nothing changed: only the item's presence is asked.
  fake->tray.calls.clear();
  rebuild_with();
  EXPECT_EQ(count_op(fake->tray.calls, "exists"), fake->tray.calls.calls().size());

  // The record rewritten: a new listing.
  auto rewritten = record("a", "waiting");
  rewritten["waiting"] = {{"reason", "other"}, {"since", std::int64_t(kNow) - 30000}};
  listing = make_session_listing({rewritten});
  rebuild_with();
  EXPECT_EQ(fake->tray.item(kTrayId)->menu[3].text, "⚠  a  —  Asked a question · now");

  // Time alone: the question's age turns a minute.
  clock.advance(std::chrono::milliseconds(30000));
  rebuild_with();
  EXPECT_EQ(fake->tray.item(kTrayId)->menu[3].text, "⚠  a  —  Asked a question · 1m");

  // The record removed.
  listing = make_session_listing({});
  rebuild_with();
  EXPECT_EQ(fake->tray.item(kTrayId)->title, std::nullopt);
  EXPECT_EQ(fake->tray.item(kTrayId)->menu[0].text, "0 working · 0 idle");
}

TEST_F(TrayTest, MenuPicksNavigateAndTheUnderwayMarkShowsTheStoredState) {
  std::vector<std::pair<std::string, json>> navigations = {
      {"tray:agent:abc", json{{"kind", "agent"}, {"id", "abc"}}},
      {"tray:view:costs", json{{"kind", "costs"}}},
      {"tray:view:", json{{"kind", ""}}},
  };
  for (const auto& [id, payload] : navigations) {
    fake->events.clear();
    fake->windows.user_minimize("main");
    on_tray_menu(cx(), tray, id, {});
    auto e = fake->events.named(events::kNavigate);
    ASSERT_EQ(e.size(), 1u) << id;
    EXPECT_TRUE(e[0].to_all());
    EXPECT_EQ(e[0].payload, payload);
    EXPECT_FALSE(fake->windows.window("main")->minimized);
  }
  fake->events.clear();
  bool quit = false;
  on_tray_menu(cx(), tray, "app:about", {.underway = {}, .quit = [&] { quit = true; }});
  EXPECT_TRUE(fake->events.events().empty());
  on_tray_menu(cx(), tray, "tray:new", {});
  EXPECT_EQ(fake->events.count(events::kNewAgent), 1u);
  on_tray_menu(cx(), tray, "tray:quit", {.underway = {}, .quit = [&] { quit = true; }});
  EXPECT_TRUE(quit);

  // The user's click flips the mark; the switch changes nothing yet, so the item
  // shows the stored state again and the next pass rebuilds.
  underway = TrayUnderway{"Off", false, ""};
  rebuild();
  const auto menu = fake->tray.item(kTrayId)->menu;
  std::size_t check = 0;
  while (menu[check].kind != platform::MenuItem::Kind::check) ++check;
  int switches = 0;
  fake->menus.add_listener(
      [&](const std::string& id) { on_tray_menu(cx(), tray, id, {.underway = [&] { ++switches; }, .quit = {}}); });
  ASSERT_TRUE(fake->tray.pick(kTrayId, check));
  EXPECT_EQ(switches, 1);
  EXPECT_FALSE(fake->tray.item(kTrayId)->menu[check].checked);
  EXPECT_FALSE(tray.last.has_value());
  underway = TrayUnderway{"On", true, "Keeping awake"};
  rebuild();
  EXPECT_TRUE(fake->tray.item(kTrayId)->menu[check].checked);
  EXPECT_EQ(fake->tray.item(kTrayId)->menu[check].text, "Underway · On");
  EXPECT_EQ(fake->tray.item(kTrayId)->menu[check + 1].text, "     Keeping awake");
  EXPECT_EQ(switches, 1);
}

TEST_F(TrayTest, AttentionSetsTitleAndTooltip) {
  std::tuple<std::uint64_t, std::optional<std::string>, std::string> cases[] = {
      {0, std::nullopt, "Korvane: nothing needs you"},
      {1, "1", "Korvane: 1 agent needs you"},
      {12, "12", "Korvane: 12 agents need you"},
  };
  for (const auto& [count, title, tip] : cases) {
    ASSERT_EQ(cmd_set_attention(cx(), count), json(nullptr));
    EXPECT_EQ(fake->tray.item(kTrayId)->title, title);
    EXPECT_EQ(fake->tray.item(kTrayId)->tooltip, tip);
  }
  cmd_tray_today(tray, 3);
  rebuild();
  EXPECT_EQ(fake->tray.item(kTrayId)->menu[2].text, "Today $3.00");
  cmd_tray_today(tray, std::nullopt);
  rebuild();
  EXPECT_EQ(fake->tray.item(kTrayId)->menu.size(), 5u);
}

TEST_F(TrayTest, TheUnderwayLineFollowsTheLastStatus) {
  Underway underway;
  EXPECT_EQ(tray_underway(underway), std::nullopt);
  UnderwayStatus status;
  status.title = "Keeping awake";
  status.detail = "3 agents working";
  underway.record->status = status;
  EXPECT_EQ(tray_underway(underway), (TrayUnderway{"Keeping awake", false, ""}));
  underway.record->status->settings.enabled = true;
  EXPECT_EQ(tray_underway(underway), (TrayUnderway{"Keeping awake", true, "3 agents working"}));
}

TEST_F(TrayTest, TheUnderwaySwitch) {
  Underway underway;
  int saves = 0;
  int ticks = 0;
  auto save = [&](const Settings&) { ++saves; };
  auto tick = [&] { ++ticks; };
  tray_underway_switch(cx(), underway, save, tick);
  EXPECT_EQ(fake->events.count(events::kUnderwayPanel), 1u);
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(state->main_window_shown);

  underway.record->settings.acknowledged = true;
  tray_underway_switch(cx(), underway, save, tick);
  EXPECT_TRUE(underway.record->settings.enabled);
  EXPECT_EQ(underway.record->settings.enabled_at, std::int64_t(clock.wall_ms()));
  tray_underway_switch(cx(), underway, save, tick);
  EXPECT_FALSE(underway.record->settings.enabled);
  EXPECT_EQ(underway.record->settings.enabled_at, std::nullopt);
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace korvane
