#pragma once
// The network watcher: every 5 s the default route, the hardware ports and
// whether the API host answers on its port; after 20 s without a connection it
// joins the backup Wi-Fi network by itself, at most once a minute.
#include <chrono>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/network.h"
#include "platform/secrets.h"
#include "underway/underway.h"

namespace korvane {

struct NetwatchConfig {
  platform::Network* network = nullptr;
  platform::SecretStore* secrets = nullptr;
  const Clock* clock = &system_clock();
  // The probe's target: Claude's API host on the HTTPS port.
  std::string api_host = "api.anthropic.com";
  std::string api_port = "443";
  std::chrono::milliseconds resolve_wait{4000};
  std::chrono::milliseconds connect_timeout{3000};
};

// The addresses of host:port through the system resolver, waited for at most
// `wait` (a late answer is dropped); empty when none.
std::vector<SocketAddress> resolve_host(const std::string& host, const std::string& port,
                                        std::chrono::milliseconds wait);

// Whether a TCP connection to `address` opens within `timeout`; it is closed at once.
bool probe(const SocketAddress& address, std::chrono::milliseconds timeout);

// One pass; updates the shared NetState.
void netwatch_pass(Underway& underway, const NetwatchConfig& config);

// Passes for ever, 5 s apart.
[[noreturn]] void netwatch_loop(Underway underway, NetwatchConfig config);

}  // namespace korvane
