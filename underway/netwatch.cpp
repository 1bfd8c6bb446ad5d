#include "underway/netwatch.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "base/threads.h"
#include "underway/backup.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::vector<SocketAddress> addresses;
};

}  // namespace

std::vector<SocketAddress> resolve_host(const std::string& host, const std::string& port,
                                        std::chrono::milliseconds wait) {
  auto lookup = std::make_shared<Lookup>();
  // The resolver cannot be cancelled: a slow look-up finishes alone on its
  // thread. Without a thread the look-up finds nothing this time.
  auto started = start_detached([lookup, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::vector<SocketAddress> found;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) == 0) {
      for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        SocketAddress a;
        std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
        a.len = ai->ai_addrlen;
        found.push_back(a);
      }
      ::freeaddrinfo(list);
    }
    std::lock_guard lock(lookup->mutex);
    lookup->addresses = std::move(found);
    lookup->done = true;
    lookup->done_cv.notify_all();
  });
  if (!started) return {};
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done_cv.wait_for(lock, wait, [&] { return lookup->done; })) return {};
  return lookup->addresses;
}

bool probe(const SocketAddress& address, std::chrono::milliseconds timeout) {
  const int fd = ::socket(address.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.len) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (r < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    ok = r == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  ::close(fd);
  return ok;
}

void netwatch_pass(Underway& underway, const NetwatchConfig& cfg) {
  NetState& net = *underway.net;
  std::optional<std::string> backup_ssid;
  {
    std::lock_guard lock(underway.record->mutex);
    backup_ssid = underway.record->settings.backup_ssid;
  }

  auto route = cfg.network ? cfg.network->default_route() : std::nullopt;

  bool refresh_ports;
  {
    std::lock_guard lock(net.mutex);
    refresh_ports = net.ports.empty() || (route && std::none_of(net.ports.begin(), net.ports.end(), [&](const auto& p) {
                                            return p.device == route->interface;
                                          }));
  }
  if (refresh_ports && cfg.network) {
    auto ports = cfg.network->ports();
    std::lock_guard lock(net.mutex);
    net.ports = std::move(ports);
  }

  std::vector<SocketAddress> addresses;
  {
    std::lock_guard lock(net.mutex);
    if (!net.addresses.empty() && net.resolved_at && cfg.clock->monotonic() - *net.resolved_at < 600s)
      addresses = net.addresses;
  }
  if (addresses.empty()) {
    addresses = resolve_host(cfg.api_host, cfg.api_port, cfg.resolve_wait);
    if (!addresses.empty()) {
      std::lock_guard lock(net.mutex);
      net.addresses = addresses;
      net.resolved_at = cfg.clock->monotonic();
    }
  }

  bool reached = false;
  if (route && !addresses.empty()) {
    reached = probe(addresses[0], cfg.connect_timeout);
    if (!reached && addresses.size() > 1) reached = probe(addresses[1], cfg.connect_timeout);
  }

  const auto mono = cfg.clock->monotonic();
  std::optional<std::string> wifi_device;
  bool join = false;
  {
    std::lock_guard lock(net.mutex);
    NetStatus& st = net.status;
    st.via.reset();
    if (route) {
      st.via = route->interface;
      for (const auto& p : net.ports)
        if (p.device == route->interface) {
          st.via = p.name;
          break;
        }
    }
    st.hotspot = route && route->gateway && *route->gateway == "172.20.10.1";
    st.iphone_usb = std::any_of(net.ports.begin(), net.ports.end(),
                                [](const auto& p) { return p.name.find("iPhone") != std::string::npos; });
    for (const auto& p : net.ports)
      if (p.name == "Wi-Fi") {
        wifi_device = p.device;
        break;
      }
    if (reached) {
      if (!st.online) {
        st.online_since = cfg.clock->wall_ms();
        if (st.backup_attempt == "joining") st.backup_attempt = "joined";
      }
      st.online = true;
      net.outage_start.reset();
      st.offline_for_ms.reset();
    } else {
      net.resolved_at.reset();
      st.online = false;
      st.online_since.reset();
      if (!net.outage_start) net.outage_start = mono;
      st.offline_for_ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(mono - *net.outage_start).count());
    }
    if (backup_ssid && wifi_device) {
      join = net.outage_start && mono - *net.outage_start >= 20s && (!net.last_join || mono - *net.last_join >= 60s) &&
             !st.hotspot;
      if (join) {
        net.last_join = mono;
        st.backup_attempt = "joining";
      }
    }
  }
  if (join && cfg.network && cfg.secrets) {
    auto failed = join_backup_wifi(*cfg.network, *cfg.secrets, *wifi_device, *backup_ssid);
    if (failed) {
      std::lock_guard lock(net.mutex);
      net.status.backup_attempt = *failed;
    }
  }
}

void netwatch_loop(Underway underway, NetwatchConfig config) {
  for (;;) {
    netwatch_pass(underway, config);
    config.clock->sleep_for(5s);
  }
}

}  // namespace korvane
