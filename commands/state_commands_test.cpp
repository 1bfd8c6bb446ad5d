// Page state files, restart marks, popup menus and hand-offs through the dispatch.
#include "agents/restart_marks.h"
#include "app/shell/page_menu.h"
#include "app/shell/page_state.h"
#include "commands/small_commands_fixture.h"
#include "supervision/handoff.h"
#include "transcripts/transcript.h"

namespace korvane {
namespace {

using testing::read_file;
using testing::SmallCommands;
using testing::write_file;
namespace fs = std::filesystem;

TEST_F(SmallCommands, PageStateFiles) {
  EXPECT_EQ(*call("ui_state_load"), json());
  EXPECT_EQ(*call("ui_state_save", {{"state", {{"onboarded", true}}}}), json());
  EXPECT_EQ(read_file(data / "ui-state.json"), "{\n  \"onboarded\": true\n}");
  EXPECT_EQ(*call("ui_state_load"), json({{"onboarded", true}}));
  EXPECT_EQ(*call("ui_state_save", {{"state", nullptr}}), json());
  EXPECT_EQ(read_file(data / "ui-state.json"), "null");
  EXPECT_EQ(*call("ui_state_load"), json());

  // An unreadable file is kept aside, never overwritten; later aside copies get a number.
  write_file(data / "sidebar-order.json", "{broken");
  write_file(data / "sidebar-order.json.unreadable", "{older");
  EXPECT_EQ(*call("order_load"), json());
  EXPECT_EQ(*call("order_save", {{"order", {{"projects", json::array()}}}}), json());
  EXPECT_EQ(*call("order_load"), json({{"projects", json::array()}}));
  EXPECT_EQ(read_file(data / "sidebar-order.json.unreadable-2"), "{broken");
  EXPECT_EQ(read_file(data / "sidebar-order.json.unreadable"), "{older");
  EXPECT_EQ(*call("order_save", {{"order", {{"projects", {"a"}}}}}), json());
  EXPECT_FALSE(fs::exists(data / "sidebar-order.json.unreadable-3"));
  EXPECT_FALSE(call("order_save", json::object()));  // the order member is required
}

TEST_F(SmallCommands, PageStateInPreview) {
  write_file(data / "sidebar-order.json", R"({"a":1})");
  set_env("KORVANE_PREVIEW", "");
  EXPECT_EQ(*call("order_save", {{"order", {{"b", 2}}}}), json());
  EXPECT_EQ(read_file(data / "sidebar-order.json"), R"({"a":1})");
  EXPECT_EQ(*call("order_load"), json({{"a", 1}}));
  set_env("KORVANE_ORDER", (dir.path() / "order.json").string());
  EXPECT_EQ(*call("order_load"), json());  // no fall-back to the data folder
  write_file(dir.path() / "order.json", R"({"c":3})");
  EXPECT_EQ(*call("order_load"), json({{"c", 3}}));
  set_env("KORVANE_SHOT", "1");
  EXPECT_EQ(*call("ui_state_load"), json());
  EXPECT_EQ(save_page_state(kUiStateFile, 1, EnvView::fixed({})).error(), "no app data dir");
}

TEST_F(SmallCommands, RestartMarks) {
  app.states.manage(std::make_shared<PendingRestarts>());
  auto& pending = *app.states.get<PendingRestarts>();
  const auto no_agents = [] { return std::optional<json>(); };
  ASSERT_TRUE(agent_restart(app, pending, "s1", no_agents));
  ASSERT_TRUE(agent_restart(app, pending, "s1", no_agents));
  EXPECT_EQ(*call("agent_restarts"), json::array({"s1"}));
  EXPECT_EQ(fake.events.named("korvane://restarts").back().payload, json::array({"s1"}));

  const auto moved = [&] {
    return std::optional<json>(json::parse(R"([{"sessionId":"s2","cwd":"/no/such/folder"}])"));
  };
  EXPECT_EQ(agent_restart(app, pending, "s2", moved).error(),
            "It can't restart: its folder /no/such/folder no longer exists there. It keeps running on its current "
            "version; moving the folder back would let it restart.");
  const auto here = [&] {
    return std::optional<json>(json::array({{{"sessionId", "s3"}, {"cwd", dir.path().string()}}}));
  };
  EXPECT_TRUE(agent_restart(app, pending, "s3", here));

  fake.events.clear();
  EXPECT_EQ(*call("agent_restart_cancel", {{"sessionId", "nope"}}), json());
  ASSERT_EQ(fake.events.count("korvane://restarts"), 1u);
  EXPECT_EQ(fake.events.named("korvane://restarts")[0].payload.size(), 2u);
  EXPECT_EQ(*call("agent_restart_cancel", {{"sessionId", "s1"}}), json());
  EXPECT_EQ(*call("agent_restarts"), json::array({"s3"}));
}

TEST_F(SmallCommands, PopupMenuAndItsOwner) {
  const json items = json::array({{{"separator", true}},
                                  {{"id", "x"}, {"text", "X"}, {"enabled", false}, {"accelerator", "Nope+Nope"}},
                                  {{"id", "y"}, {"text", "Y"}, {"accelerator", "CmdOrCtrl+W"}},
                                  {{"text", "no id"}}});
  EXPECT_EQ(*call("popup_menu", {{"items", items}}, "float-abc"), json());
  const auto popups = fake.menus.popups();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].window_label, "float-abc");
  ASSERT_EQ(popups[0].items.size(), 4u);
  EXPECT_EQ(popups[0].items[0].kind, platform::MenuItem::Kind::separator);
  EXPECT_EQ(popups[0].items[1].id, "ui:x");
  EXPECT_EQ(popups[0].items[1].text, "X");
  EXPECT_FALSE(popups[0].items[1].enabled);
  EXPECT_FALSE(popups[0].items[1].accelerator);
  EXPECT_EQ(popups[0].items[2].accelerator, "CmdOrCtrl+W");
  EXPECT_EQ(popups[0].items[3].id, "ui:");
  EXPECT_EQ(popup_menu_owner(), "float-abc");

  send_page_menu_pick(app, "x");
  EXPECT_TRUE(fake.events.named("korvane://menu").back().to("float-abc"));
  EXPECT_EQ(*call("popup_menu", {{"items", json::array()}}, "main"), json());
  EXPECT_EQ(popup_menu_owner(), "main");

  fake.menus.calls.fail("popup", "menu failed");
  EXPECT_EQ(call("popup_menu", {{"items", json::array()}}).error(), "menu failed");
  fake.menus.calls.clear_failures();
  EXPECT_TRUE(call("popup_menu", {{"items", json::array({{{"enabled", "yes"}}})}})
                  .error()
                  .starts_with("invalid args `items` for command `popup_menu`: "));
}

TEST_F(SmallCommands, DebugMenuEventOnlyInPreview) {
  std::vector<std::string> handled;
  set_menu_event_handler([&](App&, const std::string& id) { handled.push_back(id); });
  EXPECT_EQ(call("debug_menu_event", {{"id", "rename"}}).error(), "debug only");
  set_env("KORVANE_PREVIEW", "");
  EXPECT_EQ(*call("debug_menu_event", {{"id", "rename"}}), json());
  EXPECT_EQ(*call("debug_menu_event", {{"id", "help:welcome"}}), json());
  EXPECT_EQ(*call("debug_menu_event", {{"id", "app:about"}}), json());
  EXPECT_EQ(handled, (std::vector<std::string>{"ui:rename", "help:welcome", "ui:app:about"}));

  set_menu_event_handler(nullptr);
  set_popup_menu_owner("float-1");
  EXPECT_EQ(*call("debug_menu_event", {{"id", "rename"}}), json());
  const auto menu = fake.events.named("korvane://menu").back();
  EXPECT_TRUE(menu.to("float-1"));
  EXPECT_EQ(menu.payload, "rename");
}

TEST_F(SmallCommands, HandoffCancelAndList) {
  auto handoffs = std::make_shared<Handoffs>();
  app.states.manage(handoffs);
  handoffs->list = {{"s1", "one", "/a", 1, "requested", std::nullopt, "terminal"},
                    {"s2", "two", "/b", 2, "error", "failed", "ended"},
                    {"s1", "again", "/a", 3, "served", std::nullopt, "terminal"}};
  write_file(shared / "requests/s1.json", "{}");
  EXPECT_EQ(call("handoff_list")->size(), 3u);
  EXPECT_EQ(*call("handoff_cancel", {{"sessionId", "s1"}}), json());
  EXPECT_FALSE(fs::exists(shared / "requests/s1.json"));
  ASSERT_EQ(handoffs->list.size(), 1u);
  EXPECT_EQ(handoffs->list[0].session_id, "s2");
  const std::string saved = read_file(data / "handoffs.json");
  EXPECT_EQ(
      saved,
      R"([{"sessionId":"s2","name":"two","cwd":"/b","requestedAt":2,"state":"error","error":"failed","from":"ended"}])");
  EXPECT_EQ(fake.events.named("korvane://handoffs").back().payload_json, saved);

  fake.events.clear();
  EXPECT_EQ(*call("handoff_cancel", {{"sessionId", "nobody"}}), json());
  EXPECT_EQ(fake.events.count("korvane://handoffs"), 1u);
  write_file(shared / "x.json", "{}");
  EXPECT_EQ(call("handoff_cancel", {{"sessionId", "../x"}}).error(), "bad session id");
  EXPECT_TRUE(fs::exists(shared / "x.json"));
  EXPECT_EQ(*call("handoff_list"), json::parse(saved));
}

TEST_F(SmallCommands, TranscriptCloseOfAnUnfollowedSession) {
  app.states.manage(std::make_shared<Transcripts>());
  EXPECT_EQ(*call("transcript_close", {{"sessionId", "s1"}}), json());
  EXPECT_EQ(*call("transcript_close", {{"sessionId", "s1"}}), json());
}

}  // namespace
}  // namespace korvane
