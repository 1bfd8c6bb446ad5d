#include "platform/gtk/gtk_drop.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

TEST(FileDrops, PathsOfLocalFilesOnly) {
  EXPECT_EQ(local_paths({"file:///home/me/a%20b.txt", "https://example.com/x", "file:///tmp/%C3%A9t%C3%A9", "",
                         "file://otherhost/etc/passwd"}),
            (std::vector<std::string>{"/home/me/a b.txt", "/tmp/\xC3\xA9t\xC3\xA9"}));
}

}  // namespace
}  // namespace korvane::platform
