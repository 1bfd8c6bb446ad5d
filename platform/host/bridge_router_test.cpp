#include "platform/host/bridge_router.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/fake_platform.h"

namespace korvane::platform {
namespace {

struct RecordingOps final : HostOperations {
  std::vector<std::string> seen;
  void call(const std::string& op, const std::string& label, const json&, BridgeReply reply) override {
    seen.push_back(label + " " + op);
    reply(json("done"));
  }
};

class Router : public ::testing::Test {
 protected:
  CommandResult run(std::string label, std::string cmd, json args = json::object(), bool own_page = true) {
    std::optional<CommandResult> got;
    router.handle({std::move(label), own_page, std::move(cmd), std::move(args), [&](CommandResult r) { got = r; }});
    fake.loop.run_pending();
    EXPECT_TRUE(got) << "no reply";
    return got.value_or(std::unexpected(std::string("none")));
  }
  FakePlatform fake;
  RecordingOps ops;
  BridgeRouter router{fake.loop,   build_permissions(), {"Korvane", "0.1.14", "com.korvane.desktop"},
                      fake.events, &fake.opener,        &fake.notifier,
                      &ops};
};

TEST_F(Router, CommandsGoToTheDispatchWithTheCallingWindow) {
  std::vector<std::string> seen;
  router.set_command_handler([&](Invocation&& inv) {
    seen.push_back(inv.window_label + " " + inv.command + " " + inv.payload.dump());
    inv.reply(json(1));
  });
  EXPECT_EQ(*run("float-x", "dev_env", {{"a", 1}}), json(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"float-x dev_env {\"a\":1}"}));
  EXPECT_FALSE(run("main", "dev_env", {}, /*own_page=*/false));
}

// A command that may run anywhere runs on the thread its call comes in on,
// unless a call before it waits for the loop; every other one waits for the loop.
TEST_F(Router, AnyThreadCommandsRunWhereTheirCallComesIn) {
  router.set_command_handler([](Invocation&& inv) { inv.reply(json(inv.command)); },
                             [](std::string_view name) { return name == "dev_env"; });
  std::vector<std::string> answered;
  const auto call = [&](std::string cmd) {
    return BridgeCall{"main", true, cmd, json::object(), [&answered, cmd](CommandResult) { answered.push_back(cmd); }};
  };
  std::thread network([&] {
    std::vector<BridgeCall> first;
    first.push_back(call("dev_env"));
    router.handle(std::move(first));
    // Asked to run a call at once, it says whether it did; one it leaves is untouched.
    BridgeCall snapshot = call("load_snapshot");
    EXPECT_FALSE(router.run_here(snapshot));
    EXPECT_EQ(snapshot.cmd, "load_snapshot");
    std::vector<BridgeCall> batch;
    batch.push_back(std::move(snapshot));
    batch.push_back(call("dev_env"));
    router.handle(std::move(batch));
    BridgeCall behind = call("dev_env");
    EXPECT_FALSE(router.run_here(behind));
    router.handle(std::move(behind));
  });
  network.join();
  EXPECT_EQ(answered, std::vector<std::string>{"dev_env"});
  fake.loop.run_pending();
  EXPECT_EQ(answered, (std::vector<std::string>{"dev_env", "load_snapshot", "dev_env", "dev_env"}));
}

// A call that may run anywhere does not pass one of its page the loop is
// running (it may read what that one writes); another page's call is not held
// behind it, so a page kept busy on the loop slows no other page's reads.
TEST_F(Router, AnyThreadCallWaitsForItsPagesCallTheLoopRuns) {
  auto page = std::make_shared<CallerPage>();
  auto other = std::make_shared<CallerPage>();
  std::optional<bool> same_page_ran, other_page_ran, no_page_ran;
  router.set_command_handler(
      [&](Invocation&& inv) {
        if (inv.command == "queue_save") {
          std::thread network([&] {
            BridgeCall read{"main", true, "load_snapshot", json::object(), [](CommandResult) {}, {}, page};
            same_page_ran = router.run_here(read);
            BridgeCall elsewhere{"main", true, "load_snapshot", json::object(), [](CommandResult) {}, {}, other};
            other_page_ran = router.run_here(elsewhere);
            BridgeCall unnamed{"main", true, "load_snapshot", json::object(), [](CommandResult) {}};
            no_page_ran = router.run_here(unnamed);
          });
          network.join();
        }
        inv.reply(json(nullptr));
      },
      [](std::string_view name) { return name == "load_snapshot"; });
  std::thread network([&] {
    router.handle({"main", true, "queue_save", json::object(), [](CommandResult) {}, {}, page});
  });
  network.join();
  fake.loop.run_pending();
  EXPECT_EQ(same_page_ran, false);
  EXPECT_EQ(other_page_ran, true);
  EXPECT_EQ(no_page_ran, true);
  BridgeCall after{"main", true, "load_snapshot", json::object(), [](CommandResult) {}, {}, page};
  std::thread later([&] { EXPECT_TRUE(router.run_here(after)) << "nothing of the page on the loop any more"; });
  later.join();
}

TEST_F(Router, HostOperationsAreCheckedThenRun) {
  EXPECT_EQ(*run("main", "host:set_title", {{"title", "T"}}), json("done"));
  EXPECT_FALSE(run("browser", "host:set_title", {{"title", "T"}}));
  EXPECT_FALSE(run("main", "host:update_install"));
  EXPECT_FALSE(run("main", "host:set_size"));
  EXPECT_EQ(*run("float-a", "host:menu_pick", {{"id", "ui:x"}}), json("done"));
  EXPECT_EQ(ops.seen, (std::vector<std::string>{"main set_title", "float-a menu_pick"}));

  auto refused = run("main", "host:open_url", {{"url", "file:///etc/passwd"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Not allowed to open url"));
  EXPECT_TRUE(run("main", "host:open_url", {{"url", "https://claude.ai/"}}));
  EXPECT_EQ(fake.opener.calls.calls(), (std::vector<std::string>{"open_url https://claude.ai/"}));

  EXPECT_EQ(*run("main", "host:app_info"),
            (json{{"name", "Korvane"}, {"version", "0.1.14"}, {"identifier", "com.korvane.desktop"}}));
}

TEST_F(Router, PagesEmitToAllOrOneButNeverAsTheHost) {
  EXPECT_TRUE(run("main", "host:emit", {{"event", "korvane://order"}, {"payload", {1}}}));
  EXPECT_TRUE(run("main", "host:emit", {{"event", "korvane://view-choices"}, {"payload", 2}, {"target", "float-a"}}));
  EXPECT_FALSE(run("main", "host:emit", {{"event", "host:open-window"}, {"payload", 2}}));
  auto events = fake.events.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].to_all());
  EXPECT_TRUE(events[1].to("float-a"));
  EXPECT_EQ(events[1].payload, json(2));
}

// Calls are handed to the loop in one post; those of a page that has gone by
// then are dropped unrun, the others run in order.
TEST_F(Router, WaitingCallsGoInOnePostAndThoseOfAGonePageAreDropped) {
  std::vector<std::string> seen;
  router.set_command_handler([&](Invocation&& inv) {
    seen.push_back(inv.command);
    inv.reply(json(1));
  });
  auto gone = std::make_shared<CallerPage>();
  int replies = 0;
  for (const char* cmd : {"a", "b", "c", "d"}) {
    BridgeCall call;
    call.label = "main";
    call.cmd = cmd;
    call.reply = [&](CommandResult) { ++replies; };
    if (call.cmd == "b" || call.cmd == "d") call.page = gone;
    router.handle(std::move(call));
  }
  EXPECT_EQ(fake.loop.pending(), 1u);
  gone->end();
  fake.loop.run_pending();
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(replies, 2);
}

}  // namespace
}  // namespace korvane::platform
