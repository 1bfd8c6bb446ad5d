/*
 * Streams queued messages as a chunked HTTP response, with one asynchronous write under way at a
 * time. Starting, sending and finishing all lead to write(), which gathers what waits; its
 * completion handler drops what was written, reports the bytes and calls write() again until
 * nothing is left. Once finishing, an empty queue brings the terminating chunk, then the shutdown
 * of the sending side.
 */
#include "platform/web/page_stream.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::platform {

namespace asio = boost::asio;

namespace {

// What one write takes at most: many messages go in one system call, and a
// page that takes slowly still hears of progress often.
constexpr std::size_t kWriteMax = std::size_t{1} << 20;

}  // namespace

PageStream::PageStream(Socket socket, std::function<void(std::size_t)> taken, std::function<void()> failed)
    : socket_(std::move(socket)), taken_(std::move(taken)), failed_(std::move(failed)) {}

void PageStream::start() {
  head_ =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Cache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Transfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n";
  write();
}

void PageStream::send(std::shared_ptr<const std::string> text) {
  if (closed_ || finishing_) return;
  const std::size_t n = text->size();
  // The length goes out high byte first: 300 becomes 0, 0, 1, 44. It is read before the text is
  // moved.
  Message m{{static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)},
            std::move(text)};
  queue_.push_back(std::move(m));
  sent_ = true;
  write();
}

void PageStream::finish() {
  finishing_ = true;
  // A write under way calls write() when it completes, which then sees finishing_.
  if (!writing_) write();
}

void PageStream::close() {
  if (closed_) return;
  // Set before the socket closes, so the handler of an interrupted write returns without calling
  // taken_ or failed_.
  closed_ = true;
  queue_.clear();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void PageStream::drain() {
  // Bytes read are discarded; the handler's reference keeps the socket open until a read fails or
  // reaches the end.
  socket_.async_read_some(asio::buffer(drained_),
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                            if (!ec) self->drain();
                          });
}

void PageStream::write() {
  if (writing_ || closed_) return;
  static constexpr std::string_view kChunkEnd = "\r\n";
  static constexpr std::string_view kLastChunk = "0\r\n\r\n";
  std::vector<asio::const_buffer> buffers;
  if (!head_.empty()) buffers.push_back(asio::buffer(head_));
  // The messages of this write make one chunk of the response.
  buffers.emplace_back();
  std::size_t count = 0, bytes = 0;
  for (const Message& m : queue_) {
    // The first message goes whatever its size, or one above kWriteMax would block the queue for
    // ever.
    if (count > 0 && bytes + m.text->size() > kWriteMax) break;
    buffers.push_back(asio::buffer(m.head));
    buffers.push_back(asio::buffer(*m.text));
    bytes += m.text->size();
    ++count;
  }
  if (count > 0) {
    char size[20];
    // The chunk size counts the 4-byte prefixes too: messages of 100 and 200 bytes give 308,
    // written as 134 in hex.
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", bytes + 4 * count);
    chunk_head_.assign(size, static_cast<std::size_t>(n));
    buffers[head_.empty() ? 0 : 1] = asio::buffer(chunk_head_);
    buffers.push_back(asio::buffer(kChunkEnd.data(), kChunkEnd.size()));
  } else {
    // The unused placeholder must go, or the empty check below would never hold.
    buffers.erase(buffers.end() - 1);
    if (finishing_ && !ended_) {
      ended_ = true;
      buffers.push_back(asio::buffer(kLastChunk.data(), kLastChunk.size()));
    }
  }
  if (buffers.empty()) {
    if (ended_) {
      // The response is over. The socket stays until the browser closes its
      // side, so nothing it still had on the way is answered with a reset.
      boost::system::error_code ignored;
      socket_.shutdown(Socket::shutdown_send, ignored);
      closed_ = true;
      drain();
    }
    return;
  }
  writing_ = true;
  // The buffers only point at memory, so the head, chunk head and queued messages stay in members
  // until completion.
  asio::async_write(socket_, buffers,
                    [self = shared_from_this(), count, bytes](boost::system::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (self->closed_) return;
                      if (ec) {
                        self->close();
                        // The callback is taken out before it runs, so it cannot run twice.
                        if (auto failed = std::exchange(self->failed_, {})) failed();
                        return;
                      }
                      self->head_.clear();
                      for (std::size_t i = 0; i < count; ++i) self->queue_.pop_front();
                      // Prefixes and chunk framing are left out, so the sum matches the text sizes
                      // given to send().
                      if (bytes) self->taken_(bytes);
                      self->write();
                    });
}

}  // namespace korvane::platform
