#include "base/ids.h"

#include <gtest/gtest.h>

#include "base/os_error.h"

namespace korvane {
namespace {

TEST(Ids, SessionIdValidation) {
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {"3f2a9c1e-0000-4000-8000-000000000001", true},
      {"job_7-x", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"a.b", false},
      {".hidden", false},
      {"victim.sent", false},
      {"-rf", false},
      {".", false},
      {"a\nb", false},
      {"a b", false},
      {"caf\xc3\xa9", false},
      {"", false},
      {"a/b", false},
      {"/", false},
      {"..", false},
      {"a..b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_session_id(c.id), c.ok) << testing::PrintToString(c.id);
    const auto checked = check_session_id(c.id);
    EXPECT_EQ(checked.has_value(), c.ok);
    if (!checked) {
      EXPECT_EQ(checked.error(), "bad session id");
    }
  }
}

TEST(OsError, RustDisplayForm) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace korvane
