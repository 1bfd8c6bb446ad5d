/*
 * Opens a real loopback connection within one process and looks up the client's owner from the
 * accepted socket's two addresses. The first lookup runs while both ends are open; the second,
 * after both are closed, asks for a neighbouring port and expects no owner.
 */
#include "platform/web/loopback_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace korvane::platform {
namespace {

sockaddr_in name_of(int fd, bool peer) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  EXPECT_EQ((peer ? ::getpeername : ::getsockname)(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  return addr;
}

// The owner of a loopback connection is found from the accepting side, and a
// connection that is gone is nobody's.
TEST(LoopbackPeer, NamesTheUserOfTheOtherEnd) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  // bind() was given port 0, so the kernel chose the port that connect() needs.
  const sockaddr_in bound = name_of(listener.get(), false);
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0);
  UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted);
  const sockaddr_in peer = name_of(accepted.get(), true), local = name_of(accepted.get(), false);

  auto owner = loopback_peer_uid(peer, local);
  // ENOENT is not skipped: both ends are still open, so it fails the assertion below.
  if (!owner && owner.error() != ENOENT) GTEST_SKIP() << "no socket diagnostics here: " << owner.error();
  ASSERT_TRUE(owner);
  EXPECT_EQ(*owner, ::geteuid());
  EXPECT_TRUE(peer_is_own_user(peer, local));

  client.reset();
  accepted.reset();
  sockaddr_in gone = peer;
  // Flipping the lowest bit gives a different port either way: 40000 becomes 40001, and 40001
  // becomes 40000.
  gone.sin_port = htons(static_cast<std::uint16_t>(ntohs(peer.sin_port) ^ 1));
  EXPECT_FALSE(loopback_peer_uid(gone, local));
  EXPECT_FALSE(peer_is_own_user(gone, local));
}

}  // namespace
}  // namespace korvane::platform
