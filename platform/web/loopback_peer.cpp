#include "platform/web/loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

namespace korvane::platform {

namespace {

struct Ask {
  nlmsghdr head;
  inet_diag_req_v2 req;
};

Ask tcp_ask(std::uint16_t flags, std::uint32_t states) {
  Ask ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = flags;
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = states;
  return ask;
}

// Sends `ask` and reads the kernel's first answer into `buf`: its length, or an errno.
std::expected<std::size_t, int> exchange(const Ask& ask, char* buf, std::size_t size) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::unexpected(errno);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::unexpected(errno);
  ssize_t n;
  do n = ::recv(fd.get(), buf, size, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(n);
}

// Whether this kernel answers TCP socket diagnostics at all (a kernel without
// them answers every lookup "no such socket"): asked once, by listing the
// listening sockets.
bool diagnostics_work() {
  static const bool work = [] {
    alignas(nlmsghdr) char buf[8192];
    auto got = exchange(tcp_ask(NLM_F_REQUEST | NLM_F_DUMP, 1u << 10 /* TCP_LISTEN */), buf, sizeof buf);
    if (!got) return false;
    const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
    return NLMSG_OK(h, static_cast<unsigned>(*got)) && h->nlmsg_type != NLMSG_ERROR;
  }();
  return work;
}

}  // namespace

std::expected<uid_t, int> loopback_peer_uid(const sockaddr_in& peer, const sockaddr_in& local) {
  Ask ask = tcp_ask(NLM_F_REQUEST, ~0u);
  // The peer's own socket: its source is the address we see it connect from.
  ask.req.id.idiag_sport = peer.sin_port;
  ask.req.id.idiag_dport = local.sin_port;
  ask.req.id.idiag_src[0] = peer.sin_addr.s_addr;
  ask.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  alignas(nlmsghdr) char buf[8192];
  auto got = exchange(ask, buf, sizeof buf);
  if (!got) return std::unexpected(got.error());
  auto n = static_cast<ssize_t>(*got);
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
  if (owner.error() == ENOENT && diagnostics_work()) return false;  // gone already, or not a loopback peer
  static bool told = false;
  if (!told) {
    told = true;
    std::fprintf(stderr, "browser host: cannot tell who owns a connection (%s); the token alone guards\n",
                 std::strerror(owner.error()));
  }
  return true;
}

}  // namespace korvane::platform
