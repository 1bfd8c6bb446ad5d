#include "platform/web/web_bridge_session.h"

#include <span>

#include "base/text.h"
#include "platform/host/bridge_message.h"
#include "platform/web/login_proof.h"
#include "platform/web/page_stream.h"

namespace korvane::platform {

namespace {

// A pause in a wait that spins: lets the other hardware thread of the core run.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

WsSession::~WsSession() {
  page_->end();
  host_.admitted(*this);
}

void WsSession::run(http::request<http::string_body> req) {
  host_.admit(shared_from_this());
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // Nothing big is parsed before the token is known.
  ws_.read_message_max(kLoginMessageMax);
  // One frame per event: fragmenting into 4 KiB frames made a burst of terminal
  // output cost a write and a frame per 4 KiB at both ends.
  ws_.auto_fragment(false);
  // Every message read has been taken: the answers gathered meanwhile go.
  ws_.next_layer().before_socket_read([this] { flush(); });
  ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    // The token must come soon; a socket that never says it is dropped.
    self->auth_timer_.expires_after(kLoginTimeout);
    self->auth_timer_.async_wait([weak = std::weak_ptr<WsSession>(self)](beast::error_code ec) {
      if (auto s = weak.lock(); s && !ec && !s->authed_) s->refuse();
    });
    self->read();
  });
}

void WsSession::send(std::shared_ptr<const std::string> text) {
  enqueue(std::move(text));
  start_writing();
}

void WsSession::answer_here(std::shared_ptr<const RawJson> text) {
  enqueue(std::move(text));
  if (!reading_) start_writing();
}

void WsSession::enqueue(std::shared_ptr<const std::string> text) {
  auto message = std::make_shared<RawJson>();
  const std::string_view view(*text);
  message->add(std::move(text), view);
  enqueue(std::shared_ptr<const RawJson>(std::move(message)));
}

void WsSession::enqueue(std::shared_ptr<const RawJson> text) {
  if (!hold(text->size())) return;
  queue_.push_back(std::move(text));
  host_.queues_changed();
}

bool WsSession::hold(std::size_t bytes) {
  if (closed_) return false;
  const auto now = SendBacklog::Clock::now();
  note_progress(now);
  if (backlog_.stalled(now)) {
    end_now();
    return false;
  }
  backlog_.add(bytes, now);
  return true;
}

void WsSession::start_writing() {
  flush();
  read_on();
}

void WsSession::flush() {
  if (!writing_ && !queue_.empty()) write();
}

void WsSession::send_stream(const std::shared_ptr<const std::string>& text, std::size_t least) {
  if (closed_ || skipping_) return;
  if (backlog_.queued() > least + kStreamLead) {
    skipping_ = true;
    host_.queues_changed();
    return;
  }
  if (!stream_) offer_stream();
  send_ordered(text);
}

void WsSession::send_ordered(const std::shared_ptr<const std::string>& text) {
  if (!stream_) return send(text);
  if (!hold(text->size())) return;
  host_.queues_changed();
  stream_->send(text);
}

void WsSession::offer_stream() {
  if (stream_offered_ || !stream_allowed_ || closed_) return;
  stream_offered_ = true;
  // A key for one stream: it opens nothing once used or withdrawn.
  stream_key_ = random_token();
  host_.stream_keys[stream_key_] = weak_from_this();
  send(std::make_shared<const std::string>(dump_compact(json{{"streamKey", stream_key_}})));
}

void WsSession::attach_stream(tcp::socket socket) {
  if (closed_ || stream_) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  std::weak_ptr<WsSession> weak = weak_from_this();
  stream_ = std::make_shared<PageStream>(
      std::move(socket),
      [weak](std::size_t bytes) {
        if (auto s = weak.lock()) s->stream_took(bytes);
      },
      [weak] {
        // Output lost on the way would leave the page's terminals wrong: the
        // page starts afresh, as after any lost connection.
        if (auto s = weak.lock()) s->end_now();
      });
  stream_->start();
  // What the stream carries from here follows everything sent on the socket
  // before this.
  send(std::make_shared<const std::string>("{\"streamOpen\":true}"));
  stream_idle_.expires_after(kStreamIdle);
  stream_idle_.async_wait([weak](beast::error_code ec) {
    if (auto s = weak.lock(); s && !ec) s->close_idle_stream();
  });
}

void WsSession::stream_took(std::size_t bytes) {
  backlog_.take(bytes, SendBacklog::Clock::now());
  resync_if_caught_up();
  host_.queues_changed();
  start_writing();
}

void WsSession::close_idle_stream() {
  if (!stream_ || closed_) return;
  if (stream_->sent_since_asked() || !stream_->idle()) {
    stream_idle_.expires_after(kStreamIdle);
    stream_idle_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (auto s = weak.lock(); s && !ec) s->close_idle_stream();
    });
    return;
  }
  // A quiet stream holds one of the few connections a browser keeps to a
  // host: it ends, and what follows on the socket follows all it carried. The
  // next output offers a new one.
  stream_->finish();
  stream_.reset();
  stream_offered_ = false;
  send(std::make_shared<const std::string>("{\"streamClosed\":true}"));
}

void WsSession::resync_if_caught_up() {
  if (!skipping_ || backlog_.queued() > kStreamCaughtUp) return;
  // Caught up: the page learns that it missed output and takes it from here.
  skipping_ = false;
  auto text = std::make_shared<const std::string>(std::string("{\"event\":\"") + kResyncEvent + "\",\"payload\":null}");
  if (stream_) {
    send_ordered(text);
  } else {
    enqueue(std::move(text));
  }
}

void WsSession::close_with(websocket::close_code code, std::string_view reason) {
  if (closed_) return;
  closed_ = true;
  page_->end();
  auth_timer_.cancel();
  host_.admitted(*this);
  // The close frame takes what is gathered along and goes out at once.
  ws_.next_layer().cork(false);
  websocket::close_reason why(code);
  why.reason = close_reason_text(reason);
  ws_.async_close(why, [self = shared_from_this()](beast::error_code) {
    // With reading paused no read hears of the end.
    if (self->read_paused_) self->finish();
  });
}

void WsSession::end_now() {
  closed_ = true;
  page_->end();
  auth_timer_.cancel();
  clear_queue();
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
  // No read waits to hear of the end when reading was paused.
  if (read_paused_) finish();
}

void WsSession::clear_queue() {
  queue_.clear();
  if (stream_) {
    stream_->close();
    stream_.reset();
  }
  stream_idle_.cancel();
  backlog_.clear();
  host_.queues_changed();
}

void WsSession::finish() {
  closed_ = true;
  page_->end();
  clear_queue();
  if (stream_offered_) host_.stream_keys.erase(stream_key_);
  stream_offered_ = false;
  if (!detached_) host_.detach(this);
  detached_ = true;
  read_paused_ = false;
  held_while_paused_.reset();
}

bool WsSession::reading_paused() const {
  return calls_waiting_->load() >= kCallsWaitingMax || queue_.size() >= kQueuedMessagesMax ||
         backlog_.queued() > kPageSendLimit;
}

void WsSession::read_on() {
  if (!read_paused_ || closed_ || reading_paused()) return;
  read_paused_ = false;
  auto self = std::move(held_while_paused_);
  self->read();
}

void WsSession::note_progress(SendBacklog::Clock::time_point now) {
  const std::size_t sent = ws_.next_layer().sent();
  if (sent == last_sent_) return;
  last_sent_ = sent;
  backlog_.progress(now);
}

std::string WsSession::close_reason_text(std::string_view text) {
  const std::string clean = lossy_utf8(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < clean.size()) {
    const std::size_t start = pos;
    next_char(clean, pos);
    if (pos > 120) break;
    out.append(clean, start, pos - start);
  }
  return out;
}

void WsSession::read() {
  ws_.next_layer().asked_socket();
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    ++self->host_.reads_taken;
    if (self->read_ahead_) {
      self->read_ahead_ = false;
      --self->host_.reads_ready;
    }
    if (ec) {
      self->finish();
      return;
    }
    if (self->closed_) return;
    const auto data = self->buffer_.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    if (!self->authed_) {
      // Only text frames holding exactly the login's steps, read strictly.
      if (!self->ws_.got_text() || !self->log_in(text)) {
        self->refuse();
        return;
      }
      if (!self->authed_) {
        self->buffer_.consume(self->buffer_.size());
        self->read();
        return;
      }
      self->auth_timer_.cancel();
      // A page may stay quiet for ever: no idle timer, which each message
      // would otherwise set again (a timer change a call).
      websocket::stream_base::timeout opt;
      self->ws_.get_option(opt);
      opt.idle_timeout = websocket::stream_base::none();
      opt.keep_alive_pings = false;
      self->ws_.set_option(opt);
      self->host_.admitted(*self);
      self->ws_.read_message_max(kMessageMax);
      self->host_.attach(self);
    } else if (!self->ws_.got_text()) {
      self->close_with(websocket::close_code::bad_payload, "protocol error: binary message");
      return;
    } else {
      self->reading_ = true;
      self->request(text);
      self->reading_ = false;
      if (self->closed_) return;
    }
    self->buffer_.consume(self->buffer_.size());
    if (self->reading_paused()) {
      // Held here while no read is under way; read_on() goes on.
      self->read_paused_ = true;
      self->held_while_paused_ = self;
      self->start_writing();
      return;
    }
    self->read();
  });
  if (!ws_.next_layer().asked_socket()) {
    read_ahead_ = true;
    ++host_.reads_ready;
  }
}

bool WsSession::log_in(std::string_view text) {
  const std::string& token = host_.options.token;
  if (core_nonce_.empty()) {
    if (is_login(text, token)) return authed_ = true;
    auto hello = read_login_step(text, "hello");
    if (!hello) return false;
    page_nonce_ = std::move(*hello);
    core_nonce_ = random_token();
    json challenge = {{"challenge", core_nonce_}, {"proof", core_proof(token, host_.port, page_nonce_, core_nonce_)}};
    send(std::make_shared<const std::string>(dump_compact(challenge)));
    return true;
  }
  auto answer = read_login_step(text, "answer");
  if (!answer || !same_secret(*answer, page_proof(token, host_.port, page_nonce_, core_nonce_))) return false;
  authed_ = true;
  // Only the page gets a stream offered; a script logged in with the token
  // takes everything on the socket.
  stream_allowed_ = true;
  send(std::make_shared<const std::string>(dump_compact(json{{"artifactKey", host_.artifact_key}})));
  return true;
}

void WsSession::request(std::string_view text) {
  auto msg = read_bridge_message(text);
  if (!msg) {
    if (msg.error().id) {
      send(std::make_shared<const std::string>(bridge_reply_error(*msg.error().id, msg.error().error)));
    } else {
      close_with(websocket::close_code::policy_error, msg.error().error);
    }
    return;
  }
  BridgeCall call;
  call.label = label_;
  call.own_page = true;
  call.cmd = std::move(msg->cmd);
  call.args = std::move(msg->args);
  call.page = page_;
  // One record for both ways of answering: the id, the page and the call's
  // place in the counts are kept once, not copied into each.
  auto pending = std::make_shared<PendingAnswer>(*this, std::move(msg->id));
  // A call is answered once; a second answer has nobody left to reach.
  call.reply = [pending](CommandResult result) mutable {
    if (!PendingAnswer::first(pending)) return;
    RawJson text;
    text.add(result ? bridge_reply_ok(pending->id, *result) : bridge_reply_error(pending->id, result.error()));
    PendingAnswer::send(pending, std::move(text));
  };
  call.reply_raw = [pending = std::move(pending)](RawResult result) mutable {
    if (!PendingAnswer::first(pending)) return;
    RawJson text;
    if (result) {
      text = bridge_reply_raw(pending->id, std::move(*result));
    } else {
      text.add(bridge_reply_error(pending->id, result.error()));
    }
    PendingAnswer::send(pending, std::move(text));
  };
  host_.take_call(std::move(call));
}

void WsSession::write() {
  // While more messages wait they are gathered; the last one takes them all
  // to the socket in one write. Once closing, nothing more is held back.
  ws_.next_layer().cork(!closed_ && queue_.size() > 1);
  writing_ = true;
  ws_.text(true);
  const RawJson& message = *queue_.front();
  const auto& pieces = message.pieces();
  write_pieces_.clear();
  write_from_ = 0;
  if (pieces.size() > kWritePiecesMax && message.size() <= kJoinMax) {
    // The socket takes at most kWritePiecesMax pieces a system call: a small
    // message of more leaves joined, in one.
    joined_.clear();
    message.append_to(joined_);
    write_pieces_.emplace_back(asio::buffer(joined_));
  } else {
    write_pieces_.reserve(pieces.size());
    for (const RawJson::Piece& piece : pieces) write_pieces_.emplace_back(asio::buffer(piece.text));
  }
  write_frame();
}

void WsSession::write_frame() {
  // A write walks its buffers from their first at each system call and copies
  // their sequence at each step (Beast's view of them is neither random-access
  // nor movable): a message of many pieces leaves as frames of at most
  // kFramePieces, each given as a span, so neither grows with the message.
  const std::size_t count = std::min(kFramePieces, write_pieces_.size() - write_from_);
  const bool last = write_from_ + count == write_pieces_.size();
  const auto frame = std::span<const asio::const_buffer>(write_pieces_).subspan(write_from_, count);
  ws_.async_write_some(last, frame, [self = shared_from_this(), last, count](beast::error_code ec, std::size_t) {
    if (!ec && !last && !self->queue_.empty()) {
      self->write_from_ += count;
      self->write_frame();
      return;
    }
    self->writing_ = false;
    if (ec || self->queue_.empty()) {
      self->clear_queue();
      return;
    }
    self->backlog_.take(self->queue_.front()->size(), SendBacklog::Clock::now());
    self->queue_.pop_front();
    self->resync_if_caught_up();
    self->host_.queues_changed();
    self->start_writing();
  });
}

void WebHost::Impl::answer(std::weak_ptr<WsSession> session, RawJson text) {
  if (io.get_executor().running_in_this_thread()) {
    // A command run where its call came in: no hand-over.
    if (auto s = session.lock()) s->answer_here(std::make_shared<const RawJson>(std::move(text)));
    return;
  }
  if (loop.on_loop_thread()) {
    // Answers of one batch of calls wait for the batch to end and then reach
    // the network thread together.
    loop_answers.emplace_back(std::move(session), std::move(text));
    if (loop_answers.size() > 1) return;
    loop.post([this] {
      {
        std::lock_guard lock(outbox_mutex);
        if (outbox.empty()) {
          outbox.swap(loop_answers);
        } else {
          for (auto& a : loop_answers) outbox.push_back(std::move(a));
        }
        loop_answers.clear();
        if (outbox_posted) return;
        outbox_posted = true;
      }
      answers_ready.store(true, std::memory_order_release);
      asio::post(io, [this] { send_answers(); });
    });
    return;
  }
  {
    std::lock_guard lock(outbox_mutex);
    outbox.emplace_back(std::move(session), std::move(text));
    if (outbox_posted) return;
    outbox_posted = true;
  }
  answers_ready.store(true, std::memory_order_release);
  asio::post(io, [this] { send_answers(); });
}

void WebHost::Impl::send_answers() {
  std::vector<std::pair<std::weak_ptr<WsSession>, RawJson>> answers;
  answers_ready.store(false, std::memory_order_relaxed);
  {
    std::lock_guard lock(outbox_mutex);
    answers.swap(outbox);
    outbox_posted = false;
  }
  // All queued first: a page's answers of this batch then leave in one write.
  std::vector<std::shared_ptr<WsSession>> pages;
  for (auto& [weak, text] : answers) {
    auto s = weak.lock();
    if (!s) continue;
    s->enqueue(std::make_shared<const RawJson>(std::move(text)));
    if (pages.empty() || pages.back() != s) pages.push_back(std::move(s));
  }
  for (auto& s : pages) s->start_writing();
}

void WebHost::Impl::take_call(BridgeCall&& call) {
  if (calls.empty() && run_at_once && run_at_once(call)) return;
  calls.push_back(std::move(call));
  if (hand_over_posted) return;
  hand_over_posted = true;
  reads_seen = reads_taken - 1;
  asio::post(io, [this] { hand_over(); });
}

void WebHost::Impl::hand_over() {
  if (reads_ready > 0 && reads_taken != reads_seen) {
    // Handlers of messages already read are queued ahead: their calls join
    // this batch. It goes once they stop coming (a page holds few messages
    // read ahead), or when no message was taken meanwhile (a read waits for
    // the page's own writing).
    reads_seen = reads_taken;
    asio::post(io, [this] { hand_over(); });
    return;
  }
  hand_over_posted = false;
  std::vector<BridgeCall> batch;
  batch.swap(calls);
  if (bridge) {
    bridge(std::move(batch));
  } else {
    for (BridgeCall& c : batch) c.reply(std::unexpected("Command " + c.cmd + " not found"));
  }
  wait_for_answers();
}

void WebHost::Impl::wait_for_answers() {
  constexpr auto kLookAgain = std::chrono::microseconds(100);
  // Without a system call: only the flag the answering thread raises is
  // watched, so waking costs nothing either way.
  const auto until = std::chrono::steady_clock::now() + kLookAgain;
  while (!io.stopped() && unanswered->load(std::memory_order_relaxed) > 0 &&
         !answers_ready.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
    relax();
  }
}

}  // namespace korvane::platform
