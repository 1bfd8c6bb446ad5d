#include "platform/menus.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

TEST(ParseAccelerator, ReadsModifiersAndKeys) {
  struct Case {
    const char* text;
    Accelerator want;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Alt+N", {.primary = true, .alt = true, .key = "N"}},
      {"CmdOrCtrl+/", {.primary = true, .key = "/"}},
      {"CommandOrControl+shift+k", {.primary = true, .shift = true, .key = "K"}},
      {"Ctrl+Plus", {.ctrl = true, .key = "+"}},
      {"Ctrl++", {.ctrl = true, .key = "+"}},
      {"Cmd+Option+Escape", {.super = true, .alt = true, .key = "Escape"}},
      {"Super+F12", {.super = true, .key = "F12"}},
      {" Shift + Return ", {.shift = true, .key = "Enter"}},
      {"7", {.key = "7"}},
      {"Control+ArrowUp", {.ctrl = true, .key = "Up"}},
  };
  for (const auto& c : cases) {
    auto got = parse_accelerator(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseAccelerator, RefusesWhatIsNoShortcut) {
  for (const char* text : {"", "Ctrl", "Ctrl+", "Ctrl+Shift", "Hyper+A", "Ctrl+AB", "Ctrl+F0", "Ctrl+F25", "A+B",
                           "Ctrl+Clear", "Ctrl++A"}) {
    EXPECT_FALSE(parse_accelerator(text)) << text;
  }
}

}  // namespace
}  // namespace korvane::platform
