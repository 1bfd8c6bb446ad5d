#include <gtest/gtest.h>

#include "platform/gtk/gtk_host.h"

namespace korvane::platform {
namespace {

TEST(GtkAccelerator, PrimaryIsCtrlShiftOnLinux) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CmdOrCtrl+Alt+N", "<Control><Shift><Alt>n"},
      {"CmdOrCtrl+/", "<Control><Shift>slash"},
      {"CmdOrCtrl+W", "<Control><Shift>w"},
      {"Ctrl+L", "<Control>l"},
      {"Shift+F5", "<Shift>F5"},
      {"Alt+Enter", "<Alt>Return"},
  };
  for (const auto& c : cases) {
    auto got = gtk_accelerator(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
  EXPECT_FALSE(gtk_accelerator("CmdOrCtrl+"));
  EXPECT_FALSE(gtk_accelerator("Hyper+Q"));
}

}  // namespace
}  // namespace korvane::platform
