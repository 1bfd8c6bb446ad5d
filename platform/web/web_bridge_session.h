#pragma once
// The WebSocket bridge: one page's socket, its login, the calls it sends and
// what it is sent back (answers and events, in order).
#include <deque>

#include "platform/web/corked_stream.h"
#include "platform/web/web_host_impl.h"

namespace korvane::platform {

class PageStream;

class WsSession final : public Connection, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(WebHost::Impl& host, tcp::socket socket, std::string label)
      : host_(host),
        ws_(std::move(socket)),
        label_(std::move(label)),
        auth_timer_(host.io),
        stream_idle_(host.io),
        backlog_(host.options.page_stall_grace) {}
  ~WsSession() override;

  const std::string& label() const { return label_; }
  std::size_t queued_bytes() const { return backlog_.queued(); }

  void run(http::request<http::string_body> req);

  void drop() override { end_now(); }
  // The host stops: a session paused in reading holds itself no longer.
  void let_go() { held_while_paused_.reset(); }

  // Network thread. A page that has stopped taking what it is sent (see
  // SendBacklog) is closed when more comes, rather than held in memory without
  // end; one still taking a large answer keeps its connection.
  void send(std::shared_ptr<const std::string> text);
  // An answer given on the network thread. One given while the page's messages
  // are being read leaves with the answers to the rest of them (see read()).
  void answer_here(std::shared_ptr<const RawJson> text);
  // The same in two steps, so that messages given together leave together.
  void enqueue(std::shared_ptr<const std::string> text);
  // A message written in pieces leaves as they stand, never joined into a copy.
  void enqueue(std::shared_ptr<const RawJson> text);
  void start_writing();
  void flush();
  // Stream output (a terminal's): skipped while this page is far behind the
  // fastest page it shares it with (which holds `least`), so it slows no other.
  void send_stream(const std::shared_ptr<const std::string>& text, std::size_t least);
  bool skipping() const { return skipping_; }
  // Output, or an event that must reach the page after the output sent before
  // it (a terminal's end): on the page's stream while it has one.
  void send_ordered(const std::shared_ptr<const std::string>& text);
  // The page opened the stream offered to it (see PageStream).
  void attach_stream(tcp::socket socket);

 private:
  void refuse() { close_with(websocket::close_code::policy_error, ""); }

  void close_with(websocket::close_code code, std::string_view reason);

  // Closes the socket without a goodbye (it is not read, or never logged in).
  void end_now();

  void clear_queue();

  // The page has gone: what it held goes, and its window hears of it (once).
  void finish();

  // Whether to stop reading the page's calls for now (see kCallsWaitingMax).
  bool reading_paused() const;
  // Network thread: reads again once the page has taken enough.
  void read_on();
  // Bytes of the message being written reached the socket since last asked.
  void note_progress(SendBacklog::Clock::time_point now);

  // A close frame's reason holds at most 123 bytes of UTF-8.
  static std::string close_reason_text(std::string_view text);

  // Reads the next message. When it is read already (the WebSocket does not
  // need the socket for it) the answers given so far wait for its call;
  // otherwise the page has sent nothing more yet, and they leave before the
  // socket is read (see run()).
  void read();

  // One step of the login: the token itself (scripts), or the page's mutual
  // login (see login_proof.h). False refuses the socket.
  bool log_in(std::string_view text);

  void request(std::string_view text);

  // A call handed over and not yet answered: counted as waiting until it is
  // answered, or dropped unanswered (when the last way of answering it goes).
  struct PendingAnswer {
    PendingAnswer(WsSession& s, json call_id)
        : session(s.weak_from_this()),
          host(s.host_),
          id(std::move(call_id)),
          unanswered(host.unanswered),
          calls_waiting(s.calls_waiting_) {
      ++*unanswered;
      ++*calls_waiting;
    }
    ~PendingAnswer() {
      --*unanswered;
      --*calls_waiting;
    }
    // Whether this is the call's first answer; a later one is dropped.
    static bool first(std::shared_ptr<PendingAnswer>& self) {
      if (!self) return false;
      if (!self->answered.exchange(true)) return true;
      self.reset();
      return false;
    }
    // Stops counting this holder's share before the answer leaves.
    static void send(std::shared_ptr<PendingAnswer>& self, RawJson text) {
      auto session = self->session;
      WebHost::Impl& host = self->host;
      self.reset();
      host.answer(std::move(session), std::move(text));
    }

    std::weak_ptr<WsSession> session;
    WebHost::Impl& host;
    json id;
    std::shared_ptr<std::atomic<std::size_t>> unanswered, calls_waiting;
    std::atomic<bool> answered{false};
  };

  void write();
  void write_frame();
  // Counts `bytes` more held for the page, unless it is closed or has stopped
  // taking what it is sent (then it is closed now).
  bool hold(std::size_t bytes);
  // Offers the page a stream for output (it opens it with the key).
  void offer_stream();
  void stream_took(std::size_t bytes);
  void close_idle_stream();
  void resync_if_caught_up();

  WebHost::Impl& host_;
  websocket::stream<CorkedStream> ws_;
  beast::flat_buffer buffer_;
  std::string label_;
  asio::steady_timer auth_timer_;
  std::deque<std::shared_ptr<const RawJson>> queue_;
  // A composed write gives the socket at most 16 buffers at a time (the frame
  // header takes one); a message of more pieces than the rest, up to kJoinMax
  // bytes, is joined into `joined_` and written from there.
  static constexpr std::size_t kWritePiecesMax = 15;
  static constexpr std::size_t kJoinMax = 64 * 1024;
  std::string joined_;
  // The pieces of the message being written (queue_.front()), kept for the
  // write, and the first of the frame being written.
  static constexpr std::size_t kFramePieces = 1024;
  std::vector<asio::const_buffer> write_pieces_;
  std::size_t write_from_ = 0;
  SendBacklog backlog_;
  std::size_t last_sent_ = 0;  // ws_.next_layer().sent() when last looked at
  std::shared_ptr<CallerPage> page_ = std::make_shared<CallerPage>();
  // The page's calls handed over and not yet answered (or dropped).
  std::shared_ptr<std::atomic<std::size_t>> calls_waiting_ = std::make_shared<std::atomic<std::size_t>>(0);
  // Itself, while reading is paused: no read handler holds it then.
  std::shared_ptr<WsSession> held_while_paused_;
  // The mutual login's nonces, once the page said hello.
  std::string page_nonce_, core_nonce_;
  bool authed_ = false;
  bool closed_ = false;
  bool writing_ = false;  // the front of queue_ is being written
  bool read_paused_ = false;
  bool detached_ = false;
  bool skipping_ = false;    // skips stream output until it has caught up
  bool reading_ = false;     // a message read is being taken
  bool read_ahead_ = false;  // counted in host_.reads_ready
  // The page's output stream, once it opened the one offered with the key.
  std::shared_ptr<PageStream> stream_;
  std::string stream_key_;       // of the stream offered last
  bool stream_allowed_ = false;  // the page logged in with the mutual login
  bool stream_offered_ = false;
  asio::steady_timer stream_idle_;
};

}  // namespace korvane::platform
