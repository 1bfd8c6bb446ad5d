#pragma once
// A page's output stream: one streamed HTTP response that carries a terminal's
// output (and the events that must follow it) as length-prefixed messages. A
// browser takes a stream far faster than it takes WebSocket messages, whose
// handling shares the page's thread with the terminal that parses the output.
//
// Body: messages of a 4-byte big-endian length and that many bytes of the same
// JSON text the WebSocket would carry. The response has no length: it ends
// when the stream is closed. Network thread only.
#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio.hpp>

namespace korvane::platform {

class PageStream : public std::enable_shared_from_this<PageStream> {
 public:
  using Socket = boost::asio::ip::tcp::socket;

  // `taken(bytes)`: the socket took that many bytes of the messages sent here;
  // `failed()`: the socket failed (the page has gone), once.
  PageStream(Socket socket, std::function<void(std::size_t)> taken, std::function<void()> failed);

  // Writes the response's head.
  void start();
  void send(std::shared_ptr<const std::string> text);
  // Ends the response once everything queued has been written.
  void finish();
  // Closes the socket at once.
  void close();

  bool idle() const { return queue_.empty() && !writing_; }
  // Whether anything was sent since the last look.
  bool sent_since_asked() { return std::exchange(sent_, false); }

 private:
  struct Message {
    std::array<unsigned char, 4> head;
    std::shared_ptr<const std::string> text;
  };
  void write();
  void drain();

  Socket socket_;
  std::function<void(std::size_t)> taken_;
  std::function<void()> failed_;
  std::deque<Message> queue_;
  std::string head_;  // the response's head, until written
  std::string chunk_head_;
  bool ended_ = false;
  std::array<char, 256> drained_;  // the last chunk is written or being written
  bool writing_ = false;
  bool finishing_ = false;
  bool closed_ = false;
  bool sent_ = false;
};

}  // namespace korvane::platform
