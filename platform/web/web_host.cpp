/*
 * Runs the browser host's life cycle: start() binds a loopback listener and runs its io context on
 * a separate thread, stop() ends that thread, and the accessors hand out the parts held in Impl.
 * Read port(), token() and url() after start(), which may settle on a free port and replace a kept
 * token.
 */
#include "platform/web/web_host.h"

#include <sys/random.h>

#include <cstdio>

#include "base/text.h"
#include "base/threads.h"
#include "platform/web/login_proof.h"
#include "platform/web/web_bridge_session.h"

namespace korvane::platform {

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    // getrandom may deliver fewer bytes than asked or fail when interrupted. After 20 bytes the
    // next call asks for the other 12; a failure leaves `got` as it was and the loop tries again.
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return lower_hex(bytes, sizeof bytes);
}

WebHost::WebHost(EventLoop& loop, WebHostOptions options) : impl_(std::make_unique<Impl>(loop, std::move(options))) {}

WebHost::~WebHost() { stop(); }

Result<void> WebHost::start() {
  auto& i = *impl_;
  beast::error_code ec;
  const auto listen_on = [&i, &ec](std::uint16_t port) {
    ec.clear();
    // Each attempt needs a new acceptor, since the failed one may already hold an open socket.
    i.acceptor.emplace(i.io);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    i.acceptor->open(ep.protocol(), ec);
    if (!ec) i.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) i.acceptor->bind(ep, ec);
    if (!ec) i.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  };
  listen_on(i.options.port);
  if (ec == asio::error::address_in_use && i.options.kept_address) {
    // Replaced before accept() is called, so no connection is served under the old token.
    i.options.token = random_token();
    i.options.port = 0;
    listen_on(0);
  }
  if (ec) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(i.options.port) + ": " + ec.message());
  i.port = i.acceptor->local_endpoint().port();
  i.accept();
  auto thread = start_thread([&i] {
    for (;;) {
      try {
        // An exception from a handler leaves run(), which may simply be called again to go on with
        // the remaining work. A normal return ends the thread.
        i.io.run();
        return;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "browser host: %s\n", e.what());
      }
    }
  });
  if (!thread) return std::unexpected("the browser host could not start: " + thread.error());
  i.thread = std::move(*thread);
  return {};
}

void WebHost::stop() {
  // Makes a repeated stop harmless, such as the destructor's after an explicit one: a joined
  // thread is no longer joinable.
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->io.stop();
  impl_->thread.join();
  // Sessions are touched only after the join, when the network thread can no longer be using them.
  for (auto& [ptr, weak] : impl_->sessions) {
    if (auto s = weak.lock()) s->let_go();
  }
}

std::uint16_t WebHost::port() const { return impl_->port; }
const std::string& WebHost::token() const { return impl_->options.token; }
std::string WebHost::url() const {
  // The token sits in the fragment, which browsers do not send in the HTTP request.
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->options.token;
}
void WebHost::set_bridge(std::function<void(std::vector<BridgeCall>&&)> bridge,
                         std::function<bool(BridgeCall&)> run_at_once) {
  impl_->bridge = std::move(bridge);
  impl_->run_at_once = std::move(run_at_once);
}
Emitter& WebHost::emitter() { return *impl_; }
WebWindows& WebHost::windows() { return impl_->windows_; }
WebMenus& WebHost::menus() { return impl_->menus_; }
Tray& WebHost::tray() { return impl_->tray_; }
Clipboard& WebHost::clipboard() { return impl_->clipboard_; }
HostOperations& WebHost::host_operations() { return *impl_; }

}  // namespace korvane::platform
