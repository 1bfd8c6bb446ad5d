#include "helper/peers.h"

#include <gtest/gtest.h>

namespace helper {
namespace {

using namespace std::chrono_literals;

TEST(HelperPeers, LogindIsAskedAtMostOncePerPeriodWhoeverConnects) {
  PeerGate::Clock::time_point now{};
  int asked = 0;
  std::optional<uid_t> console = 1000;
  PeerGate gate([&] { return ++asked, console; }, [&] { return now; }, 2s);

  EXPECT_TRUE(gate.allowed(0));  // root needs no answer
  EXPECT_EQ(asked, 0);
  for (int i = 0; i < 10000; ++i) EXPECT_FALSE(gate.allowed(1001));  // a stranger's flood
  EXPECT_TRUE(gate.allowed(1000));
  EXPECT_EQ(asked, 1);

  // Another user at the console is believed once the answer is due again.
  console = 1001;
  now += 1999ms;
  EXPECT_FALSE(gate.allowed(1001));
  now += 1ms;
  EXPECT_TRUE(gate.allowed(1001));
  EXPECT_FALSE(gate.allowed(1000));
  EXPECT_EQ(asked, 2);

  // No console user (or logind away): only root.
  console.reset();
  now += 2s;
  EXPECT_FALSE(gate.allowed(1001));
  EXPECT_TRUE(gate.allowed(0));
}

TEST(HelperPeers, ARoundServesAFewConnectionsOfEachUser) {
  RoundBudget round(4);
  int stranger = 0;
  for (int i = 0; i < 100; ++i) stranger += round.take(65534);
  EXPECT_EQ(stranger, 4);
  EXPECT_TRUE(round.take(1000));
  EXPECT_TRUE(round.take(0));
}

}  // namespace
}  // namespace helper
