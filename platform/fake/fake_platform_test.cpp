#include "platform/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeEmitter, RecordsFromAnyThreadAndHandsOutEventsOneByOne) {
  FakeEmitter emitter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&emitter, t] {
      for (int i = 0; i < 50; ++i) emitter.emit("korvane://tick", json{{"t", t}, {"i", i}});
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(emitter.count("korvane://tick"), 200u);

  emitter.emit_to("float-abc", "korvane://focus", json{{"at", 5}});
  emitter.emit("korvane://focus", nullptr);
  auto first = emitter.wait_for("korvane://focus", 100ms);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->to("float-abc"));
  EXPECT_EQ(first->payload_json, R"({"at":5})");
  EXPECT_EQ(first->payload["at"], 5);
  auto second = emitter.wait_for("korvane://focus", 100ms);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->to_all());
  EXPECT_TRUE(second->payload.is_null());
  EXPECT_FALSE(emitter.wait_for("korvane://focus", 20ms));  // both taken

  // An event emitted later on another thread wakes the waiter.
  std::thread later([&] {
    std::this_thread::sleep_for(10ms);
    emitter.emit("korvane://late", json::array());
  });
  EXPECT_TRUE(emitter.wait_for("korvane://late", 2s));
  later.join();
}

TEST(FakePlatform, FillsEveryInterface) {
  FakePlatform fake;
  Platform p = fake.platform();
  for (const void* ptr : {(const void*)p.loop, (const void*)p.events, (const void*)p.watcher, (const void*)p.windows,
                          (const void*)p.menus, (const void*)p.tray, (const void*)p.clipboard, (const void*)p.opener,
                          (const void*)p.notifier, (const void*)p.displays, (const void*)p.device,
                          (const void*)p.network, (const void*)p.secrets, (const void*)p.helper_service})
    EXPECT_NE(ptr, nullptr);
  EXPECT_EQ(p.loop, &fake.loop);
}

TEST(FakeWindows, CloseRequestCanBePreventedOtherwiseTheWindowIsDestroyed) {
  FakePlatform fake;
  std::vector<std::string> destroyed;
  fake.windows.add_window_listener([&](WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::close_requested && e.label == "main") {
      e.prevent_close = true;
      fake.windows.hide(e.label);  // listeners may call back into the windows
    }
    if (e.kind == WindowEvent::Kind::destroyed) destroyed.push_back(e.label);
  });
  ASSERT_TRUE(fake.windows.create({.label = "main"}));
  ASSERT_TRUE(fake.windows.create({.label = "float-a", .title = "A"}));
  EXPECT_FALSE(fake.windows.create({.label = "float-a"}));

  fake.windows.user_close("main");
  ASSERT_TRUE(fake.windows.exists("main"));
  EXPECT_FALSE(fake.windows.window("main")->visible);
  ASSERT_TRUE(fake.windows.close("float-a"));
  EXPECT_FALSE(fake.windows.exists("float-a"));
  EXPECT_EQ(destroyed, std::vector<std::string>{"float-a"});
  EXPECT_FALSE(fake.windows.focus("float-a"));  // gone: an error, not a crash

  fake.windows.calls.fail_once("focus main", "refused");
  EXPECT_EQ(fake.windows.focus("main").error(), "refused");
  EXPECT_TRUE(fake.windows.focus("main"));
  EXPECT_TRUE(fake.off_loop_calls().empty());
}

TEST(FakeWindows, NotesCallsMadeOffTheLoopThread) {
  FakePlatform fake;
  std::thread other([&] { fake.windows.exists("main"); });
  other.join();
  // Through the loop is the right way.
  std::thread right([&] { fake.loop.call([&] { return fake.windows.exists("main"); }); });
  while (fake.loop.pending() == 0) std::this_thread::yield();
  fake.loop.run_pending();
  right.join();
  EXPECT_EQ(fake.off_loop_calls(), std::vector<std::string>{"windows: exists main"});
}

TEST(FakeTray, PicksReachEveryMenuListenerAndFlipCheckItems) {
  FakePlatform fake;
  std::vector<std::string> first;
  std::vector<std::string> second;
  fake.menus.add_listener([&](const std::string& id) { first.push_back(id); });
  auto id2 = fake.menus.add_listener([&](const std::string& id) { second.push_back(id); });

  ASSERT_TRUE(fake.tray.create({.id = "korvane",
                                .menu = {MenuItem::info("0 working"), MenuItem::check("tray:underway", "U", false),
                                         MenuItem::action("tray:quit", "Quit Korvane")}}));
  EXPECT_FALSE(fake.tray.pick("korvane", 0));  // a disabled line
  EXPECT_TRUE(fake.tray.pick("korvane", 1));
  EXPECT_TRUE(fake.tray.item("korvane")->menu[1].checked);
  fake.menus.remove_listener(id2);
  fake.menus.pick("ui:rename");

  EXPECT_EQ(first, (std::vector<std::string>{"tray:underway", "ui:rename"}));
  EXPECT_EQ(second, std::vector<std::string>{"tray:underway"});
  EXPECT_FALSE(fake.tray.set_item_text("korvane", 3, "x"));
}

}  // namespace
}  // namespace korvane::platform
