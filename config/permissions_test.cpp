#include "config/permissions.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Permissions, GrantCoversOurWindowsAndOnlyTheListedOperations) {
  const auto table = build_permissions();
  struct Case {
    const char* label;
    bool own_page;
    const char* op;
    bool allowed;
  } cases[] = {
      {"main", true, "set_title", true},
      {"float-abc", true, "set_title", true},
      {"float-grid-17", true, "start_drag", true},
      {"float-view-costs", true, "toggle_maximize", true},
      {"main", true, "emit", true},
      {"main", true, "dialog_open", true},
      {"main", true, "notify", true},
      {"main", true, "open_url", true},
      {"main", true, "reveal", true},
      {"main", true, "menu_pick", true},
      {"float-abc", true, "menu_pick", true},
      {"main", false, "menu_pick", false},
      {"browser", true, "set_title", false},
      {"floatx", true, "set_title", false},
      {"main", false, "set_title", false},  // remote content in any window
      {"main", true, "update_check", false},
      {"main", true, "update_install", false},
      {"main", true, "open_path", false},
      {"main", true, "set_size", false},
      {"main", true, "set_position", false},
      {"main", true, "hide", false},
      {"main", true, "close", false},
      {"main", true, "create_window", false},
      {"main", true, "no_such_thing", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_host_operation(table, c.label, c.own_page, c.op).has_value(), c.allowed) << c.label << " " << c.op;
  }
}

TEST(Permissions, OpenerScope) {
  const auto table = build_permissions();
  for (const char* ok : {"https://claude.ai/x", "http://localhost:3000/", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(check_open_url(table, ok)) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "vscode://x", "/etc/passwd", "-x",
                          "data:text/html,hi"}) {
    auto r = check_open_url(table, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Not allowed to open url")) << r.error();
  }
}

TEST(Permissions, Glob) {
  EXPECT_TRUE(glob_match("float-*", "float-"));
  EXPECT_TRUE(glob_match("float-*", "float-a-b"));
  EXPECT_FALSE(glob_match("float-*", "xfloat-a"));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("?x", "ax"));
  EXPECT_FALSE(glob_match("main", "main2"));
}

}  // namespace
}  // namespace korvane
