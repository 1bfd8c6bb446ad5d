#include "platform/host/gio_desktop.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

// Failures come back as failures: nothing to open is never a success, and a
// leading "-" is part of a file name, not an option.
TEST(GioOpener, ReportsFailures) {
  GioOpener opener;
  auto missing = opener.open_path("/nonexistent/korvane-test-file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(opener.reveal("/nonexistent/korvane-test-file"));
  EXPECT_FALSE(opener.open_path("-rf"));
  EXPECT_FALSE(opener.open_url(""));
  EXPECT_FALSE(opener.open_terminal("/nonexistent/korvane-test-folder"));
}

TEST(GioOpener, FileUris) {
  EXPECT_EQ(file_uri("/tmp/a b"), "file:///tmp/a%20b");
  EXPECT_EQ(file_uri("/tmp/-x"), "file:///tmp/-x");
}

}  // namespace
}  // namespace korvane::platform
