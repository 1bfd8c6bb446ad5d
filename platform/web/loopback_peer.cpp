#include "platform/web/loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

namespace korvane::platform {

std::expected<uid_t, int> loopback_peer_uid(const sockaddr_in& peer, const sockaddr_in& local) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::unexpected(errno);
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = ~0u;
  // The peer's own socket: its source is the address we see it connect from.
  ask.req.id.idiag_sport = peer.sin_port;
  ask.req.id.idiag_dport = local.sin_port;
  ask.req.id.idiag_src[0] = peer.sin_addr.s_addr;
  ask.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::unexpected(errno);
  alignas(nlmsghdr) char buf[8192];
  ssize_t n;
  do n = ::recv(fd.get(), buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(errno);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      return std::unexpected(err->error ? -err->error : ENOENT);
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    return static_cast<uid_t>(msg->idiag_uid);
  }
  return std::unexpected(ENOENT);
}

bool peer_is_own_user(const sockaddr_in& peer, const sockaddr_in& local) {
  auto owner = loopback_peer_uid(peer, local);
  if (owner) return *owner == ::geteuid() || *owner == 0;
  if (owner.error() == ENOENT) return false;  // gone already, or not a loopback peer
  static bool told = false;
  if (!told) {
    told = true;
    std::fprintf(stderr, "browser host: cannot tell who owns a connection (%s); the token alone guards\n",
                 std::strerror(owner.error()));
  }
  return true;
}

}  // namespace korvane::platform
