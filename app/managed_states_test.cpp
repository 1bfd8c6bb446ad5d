#include "app/managed_states.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct Counter {
  int n = 0;
};

TEST(ManagedStates, GivesTheRegisteredStateOrNull) {
  ManagedStates states;
  EXPECT_EQ(states.get<Counter>(), nullptr);
  auto counter = std::make_shared<Counter>();
  states.manage(counter);
  EXPECT_EQ(states.get<Counter>(), counter);
  EXPECT_EQ(states.get<int>(), nullptr);
}

TEST(ManagedStatesDeathTest, SecondRegistrationEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ManagedStates states;
  states.manage(std::make_shared<Counter>());
  EXPECT_EXIT(states.manage(std::make_shared<Counter>()), testing::ExitedWithCode(101), "already managed");
}

}  // namespace
}  // namespace korvane
