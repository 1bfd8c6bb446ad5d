#pragma once
// A stream layer under the WebSocket that gathers writes while corked and hands
// them to the socket in one write once uncorked: a burst of answers costs one
// system call and one trip through the loopback rather than one each. Writes
// complete at once while gathered, so the WebSocket moves on to the next
// message; the gathered bytes are bounded, beyond which a write goes out with
// everything before it. Used by one thread (the network thread).
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace korvane::platform {

class CorkedStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  // What is gathered before a write goes out regardless.
  static constexpr std::size_t kGatherMax = 256 * 1024;

  explicit CorkedStream(boost::asio::ip::tcp::socket socket) : next_(std::move(socket)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  // While corked, writes are gathered; the first write after uncorking takes
  // everything gathered along.
  void cork(bool on) { corked_ = on; }
  std::size_t gathered() const { return gathered_.size(); }
  // Bytes the socket has taken so far: a large message being written moves it
  // on long before the message is done.
  std::size_t sent() const { return sent_; }

  // The WebSocket asks the socket for bytes only once it has handed out every
  // message it had read. `f` runs each time, just before it does (it may
  // write: the answers to those messages then leave ahead of the read).
  void before_socket_read(std::function<void()> f) { before_socket_read_ = std::move(f); }
  // Whether it has asked since the last look: a read started without asking
  // completes with a message read already.
  bool asked_socket() { return std::exchange(asked_socket_, false); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    asked_socket_ = true;
    if (before_socket_read_) before_socket_read_();
    next_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    namespace asio = boost::asio;
    const std::size_t n = asio::buffer_size(buffers);
    if (corked_ && gathered_.size() + n <= kGatherMax) {
      const std::size_t at = gathered_.size();
      gathered_.resize(at + n);
      asio::buffer_copy(asio::buffer(gathered_.data() + at, n), buffers);
      asio::post(next_.get_executor(),
                 [h = std::forward<Handler>(handler), n]() mutable { h(boost::system::error_code{}, n); });
      return;
    }
    if (gathered_.empty()) {
      next_.async_write_some(buffers, [this, h = std::forward<Handler>(handler)](boost::system::error_code ec,
                                                                                 std::size_t written) mutable {
        sent_ += written;
        h(ec, written);
      });
      return;
    }
    // The gathered bytes and this write leave together, in one gather write.
    asio::async_write(
        next_, boost::beast::buffers_cat(asio::buffer(gathered_), buffers),
        [this, h = std::forward<Handler>(handler), n](boost::system::error_code ec, std::size_t written) mutable {
          sent_ += written;
          gathered_.clear();
          h(ec, ec ? 0 : n);
        });
  }

 private:
  next_layer_type next_;
  std::string gathered_;
  std::size_t sent_ = 0;
  bool corked_ = false;
  std::function<void()> before_socket_read_;
  bool asked_socket_ = false;
};

// The WebSocket's closing handshake ends the socket underneath.
inline void teardown(boost::beast::role_type role, CorkedStream& s, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, s.next_layer().socket(), ec);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, CorkedStream& s, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, s.next_layer().socket(), std::forward<Handler>(handler));
}

}  // namespace korvane::platform
