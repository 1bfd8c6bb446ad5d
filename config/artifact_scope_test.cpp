#include "config/artifact_scope.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(PercentDecode, Paths) {
  EXPECT_EQ(*percent_decode_path("/a%20b/c%2Fd"), "/a b/c/d");
  EXPECT_EQ(*percent_decode_path("/plain"), "/plain");
  EXPECT_FALSE(percent_decode_path("/bad%2"));
  EXPECT_FALSE(percent_decode_path("/bad%zz"));
  EXPECT_FALSE(percent_decode_path("/nul%00"));
}

}  // namespace
}  // namespace korvane
