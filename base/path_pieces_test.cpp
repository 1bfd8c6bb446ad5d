#include "base/path_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

TEST(PathPieces, SplitsOnSlashesDroppingEmptyAndDotPieces) {
  struct Case {
    std::string_view text;
    bool keep_leading_dot;
    std::vector<std::string_view> pieces;
  };
  const Case cases[] = {
      {"/a//b/./c/", false, {"a", "b", "c"}},
      {"./x", true, {".", "x"}},
      {"./x", false, {"x"}},
      {"a/./.", true, {"a"}},
      {".", true, {"."}},
      {"/", true, {}},
      {"", true, {}},
      {"../a/..", false, {"..", "a", ".."}},
  };
  for (const auto& c : cases) EXPECT_EQ(path_pieces(c.text, c.keep_leading_dot), c.pieces) << c.text;
}

}  // namespace
}  // namespace korvane
