// The window commands through the dispatch: the calling window is the float a
// command acts on, and the window state must be managed.
#include <deque>
#include <functional>

#include "app/events.h"
#include "commands/small_commands_fixture.h"
#include "windows/float.h"

namespace korvane {
namespace {

using testing::SmallCommands;

struct WindowCommands : SmallCommands {
  WindowCommands() {
    state->start_saver = [this](std::function<void()> task) { savers.push_back(std::move(task)); };
    state->windows_path = [this] { return std::optional(dir.path() / "windows.json"); };
    state->data_folder = [this] { return std::optional(dir.path()); };
    state->may_write_grids = [] { return true; };
    platform::WindowOptions main;
    main.label = "main";
    EXPECT_TRUE(fake.windows.create(main));
  }
  std::shared_ptr<WindowState> state = std::make_shared<WindowState>();
  std::deque<std::function<void()>> savers;
};

TEST_F(WindowCommands, WithoutTheWindowStateOnlyFloatsAnswers) {
  EXPECT_EQ(*call("floats"), json::array());
  EXPECT_EQ(call("window_list").error(),
            "state not managed for field `windows` on command `window_list`. You must call `.manage()` before using "
            "this command");
}

TEST_F(WindowCommands, FloatsFollowTheirCallingWindow) {
  app.states.manage(state);
  auto list = call("window_list");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["label"], "main");
  EXPECT_EQ((*list)[0]["sessions"], json::array());

  ASSERT_EQ(*call("float_open", {{"sessionId", "s1"}, {"title", "one"}}), json());
  EXPECT_EQ(*call("floats"), json::array({"s1"}));
  EXPECT_EQ(call("window_list")->size(), 2u);

  // Focus: the float showing the session, else the main window.
  EXPECT_EQ(*call("float_focus", {{"sessionId", "s1"}, {"focus", {{"k", 1}}}}), json(true));
  EXPECT_EQ(*call("float_focus", {{"sessionId", "s9"}, {"focus", {{"k", 9}}}}), json(false));
  auto focus = fake.events.named(events::kFocus);
  ASSERT_EQ(focus.size(), 2u);
  EXPECT_TRUE(focus[0].to("float-s1"));
  EXPECT_TRUE(focus[1].to("main"));

  // Track and close act on the window that asked, never on another.
  EXPECT_FALSE(call("float_track", {{"sessionId", "s2"}}, "main"));
  ASSERT_EQ(*call("float_track", {{"sessionId", "s2"}}, "float-s1"), json());
  EXPECT_EQ(*call("floats"), json::array({"s2"}));
  ASSERT_EQ(*call("float_close", json::object(), "float-s1"), json());
  EXPECT_FALSE(fake.windows.exists("float-s1"));
  EXPECT_TRUE(fake.windows.exists("main"));
}

}  // namespace
}  // namespace korvane
