#include "app/locale.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane {
namespace {

TEST(EnsureLocale, SetsLangOnlyWhenNoLocaleVariableIsPresent) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    bool sets;
  };
  const Case cases[] = {
      {{}, true},
      {{{"HOME", "/h"}}, true},
      {{{"LC_ALL", ""}}, false},  // present with an empty value counts as present
      {{{"LANG", ""}}, false},
      {{{"LC_CTYPE", "C.UTF-8"}}, false},
      {{{"LANG", "de_DE.UTF-8"}}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> calls;
    ensure_locale(EnvView::fixed(c.vars),
                  [&](const char* name, const char* value) { calls.emplace_back(name, value); });
    if (c.sets) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], std::make_pair(std::string("LANG"), std::string("en_US.UTF-8")));
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

}  // namespace
}  // namespace korvane
