// RoundTrip runs under with_keyring.sh: a private session bus with an unlocked
// keyring; NoSessionBus runs with no session bus to be found.
#include "platform/linux/libsecret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane::platform {
namespace {

TEST(LibsecretStore, RoundTrip) {
  LibsecretStore store;
  const std::string service = "Korvane backup network";
  auto missing = store.get(service, "Ann\u2019s iPhone");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(store.set(service, "Ann\u2019s iPhone", "first p\u00e4ss"));
  ASSERT_TRUE(store.set(service, "Office", "office-pass"));
  EXPECT_EQ(store.get(service, "Ann\u2019s iPhone").value(), "first p\u00e4ss");
  ASSERT_TRUE(store.set(service, "Ann\u2019s iPhone", "second"));  // replaces, no second item
  EXPECT_EQ(store.get(service, "Ann\u2019s iPhone").value(), "second");
  EXPECT_EQ(store.get("Other service", "Office").value(), std::nullopt);

  ASSERT_TRUE(store.remove(service, "Ann\u2019s iPhone"));
  EXPECT_EQ(store.get(service, "Ann\u2019s iPhone").value(), std::nullopt);
  EXPECT_EQ(store.get(service, "Office").value(), "office-pass");
  EXPECT_TRUE(store.remove(service, "never stored"));
}

TEST(LibsecretStore, NoSessionBus) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a session bus is there";
  LibsecretStore store;
  const auto saved = store.set("Korvane backup network", "Office", "office-pass");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kNoSessionBus);
  const auto read = store.get("Korvane backup network", "Office");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kNoSessionBus);
}

}  // namespace
}  // namespace korvane::platform
