#pragma once
// Who is at the other end of a loopback TCP connection: the kernel's socket
// diagnostics (NETLINK_SOCK_DIAG) name the user owning the peer's socket, so a
// connection from another user of the machine is known before it costs
// anything.
#include <netinet/in.h>
#include <sys/types.h>

#include <expected>

namespace korvane::platform {

// The owner of the socket at `peer` connected to our `local` (both IPv4, as
// accept() and getsockname() give them); an errno when the kernel cannot say
// (ENOENT: no such connection any more).
std::expected<uid_t, int> loopback_peer_uid(const sockaddr_in& peer, const sockaddr_in& local);

// Whether a connection from `peer` to `local` belongs to this process's user
// (or to root, who may read the token anyway). A kernel without socket
// diagnostics cannot say: the token alone guards then, as it always did.
bool peer_is_own_user(const sockaddr_in& peer, const sockaddr_in& local);

}  // namespace korvane::platform
