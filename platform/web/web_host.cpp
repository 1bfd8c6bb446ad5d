#include "platform/web/web_host.h"

#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "base/confined_files.h"
#include "base/file_io.h"
#include "base/text.h"
#include "base/threads.h"
#include "config/artifact_scope.h"
#include "platform/host/bridge_message.h"
#include "platform/host/send_backlog.h"
#include "platform/host/stream_pace.h"
#include "platform/web/corked_stream.h"
#include "platform/web/login_proof.h"
#include "platform/web/loopback_peer.h"

namespace korvane::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return lower_hex(bytes, sizeof bytes);
}

namespace {

constexpr std::size_t kLoginMessageMax = 4096;
constexpr std::size_t kMessageMax = std::size_t{64} << 20;
constexpr auto kLoginTimeout = std::chrono::seconds(5);
// How long a secondary window's tab may be away (a reload) before the window ends.
constexpr auto kReloadGrace = std::chrono::seconds(3);
constexpr std::size_t kMaxUnauthenticated = 32;
// A page's calls are read while fewer than this many wait for their answers and
// its answers are being taken: one that sends without reading stops being read
// (its socket fills up) instead of holding memory without end.
constexpr std::size_t kCallsWaitingMax = 1024;
constexpr std::size_t kQueuedMessagesMax = 4096;

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// What opens one artifact file without the token: HMAC-SHA256 of its decoded
// path, keyed with the token, in hex.
std::string artifact_signature(std::string_view token, std::string_view path) { return hmac_sha256_hex(token, path); }

// A pause in a wait that spins: lets the other hardware thread of the core run.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The value of `key` in a query string (no decoding: our values are hex and labels).
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    auto eq = part.find('=');
    if (part.substr(0, eq) == key) return std::string(eq == std::string_view::npos ? "" : part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

// Network thread only: connections that have not logged in, oldest first. Their
// number is bounded so silent sockets cannot use up the descriptors; a new one
// beyond the bound closes the oldest.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void drop() = 0;

 private:
  friend struct WebHost::Impl;
  std::list<std::weak_ptr<Connection>>::iterator slot_;
  bool waiting_ = false;
};

class WsSession;

struct WebHost::Impl final : Emitter, HostOperations {
  Impl(EventLoop& l, WebHostOptions o)
      : loop(l),
        options(std::move(o)),
        windows_([this](const std::string& label, const std::string& event, const json& payload) {
          emit_raw(event, dump_compact(payload), EventTarget::window(label));
        }),
        menus_([this](const std::string& label, const std::string& event, const json& payload) {
          emit_raw(event, dump_compact(payload), EventTarget::window(label));
        }) {
    if (options.token.empty()) options.token = random_token();
  }

  // Emitter: any thread; the delivery is posted to the network thread.
  void emit_raw(const std::string& name, std::string payload_json, EventTarget target) override {
    post_event(name, std::move(payload_json), std::move(target), false);
  }
  void emit_stream(const std::string& name, std::string payload_json, EventTarget target) override {
    post_event(name, std::move(payload_json), std::move(target), true);
  }
  std::size_t backlog() const override { return in_flight.load() + slowest.load(); }
  std::size_t stream_backlog(const EventTarget& target) const override { return in_flight.load() + pace.of(target); }
  void post_event(const std::string& name, std::string payload_json, EventTarget target, bool stream);

  // HostOperations (event-loop thread).
  void call(const std::string& op, const std::string& label, const json& args, BridgeReply reply) override {
    if (op == "menu_pick") {
      auto id = args.find("id");
      auto r = menus_.pick(label, id != args.end() && id->is_string() ? id->get<std::string>() : "");
      reply(r ? CommandResult(json(nullptr)) : CommandResult(std::unexpected(r.error())));
      return;
    }
    reply(std::unexpected(op + " is not available in the browser"));
  }

  bool host_ok(std::string_view host) const {
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  void accept();
  void attach(const std::shared_ptr<WsSession>& s);
  void detach(WsSession* s);
  bool has_page(const std::string& label) const;
  // The largest send queue of a page, for backlog().
  void queues_changed();
  // Any thread: an answer for a page. Answers given together (a batch of calls
  // run by the event loop) reach the network thread in one hand-over.
  void answer(std::weak_ptr<WsSession> session, RawJson text);
  void send_answers();
  // Network thread: a call read from a page, run at once when it may be, else
  // kept for the next hand-over.
  void take_call(BridgeCall&& call);
  // Network thread: hands the calls kept so far over in one batch, once every
  // message already read from the pages has been taken.
  void hand_over();
  // Network thread: while calls wait for their answers, looks for them a little
  // while before going back to sleep, so an answer that comes soon leaves
  // without waking the thread.
  void wait_for_answers();

  void admit(const std::shared_ptr<Connection>& c) {
    c->slot_ = waiting.insert(waiting.end(), c);
    c->waiting_ = true;
    while (waiting.size() > kMaxUnauthenticated) {
      auto oldest = waiting.front().lock();
      waiting.pop_front();
      if (!oldest) continue;
      oldest->waiting_ = false;
      oldest->drop();
    }
  }
  void admitted(Connection& c) {
    if (!c.waiting_) return;
    waiting.erase(c.slot_);
    c.waiting_ = false;
  }

  EventLoop& loop;
  WebHostOptions options;
  // What a page that proved itself puts in an artifact's address instead of the
  // token: it is worth nothing to whoever holds the port after this run.
  const std::string artifact_key = random_token();
  // Before `io`: the connections that io's handlers hold leave this list as they go.
  std::list<std::weak_ptr<Connection>> waiting;
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_pause;
  std::thread thread;
  std::uint16_t port = 0;
  std::function<void(std::vector<BridgeCall>&&)> bridge;
  std::function<bool(BridgeCall&)> run_at_once;
  // Network thread: calls read and not yet handed over, and whether their
  // hand-over is posted. It waits for the messages already read, so a burst of
  // calls costs the event loop one wake-up.
  std::vector<BridgeCall> calls;
  bool hand_over_posted = false;
  // Network thread: pages whose next message is read already (its handler is
  // queued), messages taken so far, and how many the posted hand-over saw.
  std::size_t reads_ready = 0;
  std::size_t reads_taken = 0;
  std::size_t reads_seen = 0;
  // Network thread only.
  std::map<WsSession*, std::weak_ptr<WsSession>> sessions;
  // Bytes of events posted to the network thread and not yet queued, and the
  // largest queue of a page.
  std::atomic<std::size_t> in_flight{0};
  std::atomic<std::size_t> slowest{0};
  StreamPace pace;
  StreamPace::Count pace_count;  // filled afresh by queues_changed()
  std::mutex outbox_mutex;
  std::vector<std::pair<std::weak_ptr<WsSession>, RawJson>> outbox;
  bool outbox_posted = false;
  // Raised with each hand-over of answers to the network thread, lowered as
  // they are sent: what serve() watches while it waits for answers.
  std::atomic<bool> answers_ready{false};
  // Event-loop thread only: answers of the batch of calls running now.
  std::vector<std::pair<std::weak_ptr<WsSession>, RawJson>> loop_answers;
  // Calls handed to the event loop and not answered yet. Shared with the calls,
  // which may be dropped after the host is gone.
  std::shared_ptr<std::atomic<std::size_t>> unanswered = std::make_shared<std::atomic<std::size_t>>(0);

  WebWindows windows_;
  WebMenus menus_;
  HeadlessTray tray_;
  MemoryClipboard clipboard_;
};

class WsSession final : public Connection, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(WebHost::Impl& host, tcp::socket socket, std::string label)
      : host_(host),
        ws_(std::move(socket)),
        label_(std::move(label)),
        auth_timer_(host.io),
        backlog_(host.options.page_stall_grace) {}
  ~WsSession() override {
    page_->end();
    host_.admitted(*this);
  }

  const std::string& label() const { return label_; }
  std::size_t queued_bytes() const { return backlog_.queued(); }

  void run(http::request<http::string_body> req) {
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

  void drop() override { end_now(); }
  // The host stops: a session paused in reading holds itself no longer.
  void let_go() { held_while_paused_.reset(); }

  // Network thread. A page that has stopped taking what it is sent (see
  // SendBacklog) is closed when more comes, rather than held in memory without
  // end; one still taking a large answer keeps its connection.
  void send(std::shared_ptr<const std::string> text) {
    enqueue(std::move(text));
    start_writing();
  }
  // An answer given on the network thread. One given while the page's messages
  // are being read leaves with the answers to the rest of them (see read()).
  void answer_here(std::shared_ptr<const RawJson> text) {
    enqueue(std::move(text));
    if (!reading_) start_writing();
  }
  // The same in two steps, so that messages given together leave together.
  void enqueue(std::shared_ptr<const std::string> text) {
    auto message = std::make_shared<RawJson>();
    const std::string_view view(*text);
    message->add(std::move(text), view);
    enqueue(std::shared_ptr<const RawJson>(std::move(message)));
  }
  // A message written in pieces leaves as they stand, never joined into a copy.
  void enqueue(std::shared_ptr<const RawJson> text) {
    if (closed_) return;
    const auto now = SendBacklog::Clock::now();
    note_progress(now);
    if (backlog_.stalled(now)) {
      end_now();
      return;
    }
    backlog_.add(text->size(), now);
    queue_.push_back(std::move(text));
    host_.queues_changed();
  }
  void start_writing() {
    flush();
    read_on();
  }
  void flush() {
    if (!writing_ && !queue_.empty()) write();
  }
  // Stream output (a terminal's): skipped while this page is far behind the
  // fastest page it shares it with (which holds `least`), so it slows no other.
  void send_stream(const std::shared_ptr<const std::string>& text, std::size_t least) {
    if (closed_ || skipping_) return;
    if (backlog_.queued() > least + kStreamLead) {
      skipping_ = true;
      host_.queues_changed();
      return;
    }
    send(text);
  }
  bool skipping() const { return skipping_; }

 private:
  void refuse() { close_with(websocket::close_code::policy_error, ""); }

  void close_with(websocket::close_code code, std::string_view reason) {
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

  // Closes the socket without a goodbye (it is not read, or never logged in).
  void end_now() {
    closed_ = true;
    page_->end();
    auth_timer_.cancel();
    clear_queue();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // No read waits to hear of the end when reading was paused.
    if (read_paused_) finish();
  }

  void clear_queue() {
    queue_.clear();
    backlog_.clear();
    host_.queues_changed();
  }

  // The page has gone: what it held goes, and its window hears of it (once).
  void finish() {
    closed_ = true;
    page_->end();
    clear_queue();
    if (!detached_) host_.detach(this);
    detached_ = true;
    read_paused_ = false;
    held_while_paused_.reset();
  }

  // Whether to stop reading the page's calls for now (see kCallsWaitingMax).
  bool reading_paused() const {
    return calls_waiting_->load() >= kCallsWaitingMax || queue_.size() >= kQueuedMessagesMax ||
           backlog_.queued() > kPageSendLimit;
  }
  // Network thread: reads again once the page has taken enough.
  void read_on() {
    if (!read_paused_ || closed_ || reading_paused()) return;
    read_paused_ = false;
    auto self = std::move(held_while_paused_);
    self->read();
  }
  // Bytes of the message being written reached the socket since last asked.
  void note_progress(SendBacklog::Clock::time_point now) {
    const std::size_t sent = ws_.next_layer().sent();
    if (sent == last_sent_) return;
    last_sent_ = sent;
    backlog_.progress(now);
  }

  // A close frame's reason holds at most 123 bytes of UTF-8.
  static std::string close_reason_text(std::string_view text) {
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

  // Reads the next message. When it is read already (the WebSocket does not
  // need the socket for it) the answers given so far wait for its call;
  // otherwise the page has sent nothing more yet, and they leave before the
  // socket is read (see run()).
  void read() {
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

  // One step of the login: the token itself (scripts), or the page's mutual
  // login (see login_proof.h). False refuses the socket.
  bool log_in(std::string_view text) {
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
    send(std::make_shared<const std::string>(dump_compact(json{{"artifactKey", host_.artifact_key}})));
    return true;
  }

  void request(std::string_view text) {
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

  void write() {
    // While more messages wait they are gathered; the last one takes them all
    // to the socket in one write. Once closing, nothing more is held back.
    ws_.next_layer().cork(!closed_ && queue_.size() > 1);
    writing_ = true;
    ws_.text(true);
    std::vector<asio::const_buffer> pieces;
    pieces.reserve(queue_.front()->pieces().size());
    for (const RawJson::Piece& piece : queue_.front()->pieces()) pieces.emplace_back(asio::buffer(piece.text));
    ws_.async_write(pieces, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec || self->queue_.empty()) {
        self->clear_queue();
        return;
      }
      self->backlog_.take(self->queue_.front()->size(), SendBacklog::Clock::now());
      self->queue_.pop_front();
      if (self->skipping_ && self->backlog_.queued() <= kStreamCaughtUp) {
        // Caught up: the page learns that it missed output and takes it from here.
        self->skipping_ = false;
        self->enqueue(
            std::make_shared<const std::string>(std::string("{\"event\":\"") + kResyncEvent + "\",\"payload\":null}"));
      }
      self->host_.queues_changed();
      self->start_writing();
    });
  }

  WebHost::Impl& host_;
  websocket::stream<CorkedStream> ws_;
  beast::flat_buffer buffer_;
  std::string label_;
  asio::steady_timer auth_timer_;
  std::deque<std::shared_ptr<const RawJson>> queue_;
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
};

void WebHost::Impl::post_event(const std::string& name, std::string payload_json, EventTarget target, bool stream) {
  // The payload is JSON our own library wrote; only the name needs quoting.
  std::string text;
  text.reserve(payload_json.size() + name.size() + 24);
  text += "{\"event\":";
  text += dump_compact(json(name));
  text += ",\"payload\":";
  text += payload_json;
  text += '}';
  auto shared = std::make_shared<const std::string>(std::move(text));
  in_flight += shared->size();
  // Sent from the network thread (by a command run there), it goes at once,
  // ahead of that command's answer as from any other thread.
  asio::dispatch(io, [this, text = std::move(shared), target = std::move(target), stream] {
    std::vector<std::shared_ptr<WsSession>> pages;
    std::size_t least = static_cast<std::size_t>(-1);  // what the fastest page holds
    for (auto& [ptr, weak] : sessions) {
      auto s = weak.lock();
      if (!s) continue;
      if (target.label && *target.label != s->label()) continue;
      if (!s->skipping()) least = std::min(least, s->queued_bytes());
      pages.push_back(std::move(s));
    }
    for (auto& s : pages) stream ? s->send_stream(text, least) : s->send(text);
    in_flight -= text->size();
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

void WebHost::Impl::queues_changed() {
  std::size_t most = 0;
  pace_count.clear();
  for (auto& [ptr, weak] : sessions) {
    most = std::max(most, ptr->queued_bytes());
    if (!ptr->skipping()) pace_count.page(ptr->label(), ptr->queued_bytes());
  }
  slowest.store(most);
  pace.publish(pace_count);
}

void WebHost::Impl::attach(const std::shared_ptr<WsSession>& s) {
  sessions[s.get()] = s;
  loop.post([this, label = s->label()] { windows_.page_connected(label); });
}

void WebHost::Impl::detach(WsSession* s) {
  auto it = sessions.find(s);
  if (it == sessions.end()) return;
  const std::string label = s->label();
  sessions.erase(it);
  queues_changed();
  if (has_page(label)) return;
  // A reload closes the tab's socket just before the reloaded page opens its
  // own: the window ends only when no page of its label came back meanwhile.
  auto grace = std::make_shared<asio::steady_timer>(io, kReloadGrace);
  grace->async_wait([this, grace, label](beast::error_code ec) {
    if (ec || has_page(label)) return;
    loop.post([this, label] { windows_.page_closed(label); });
  });
}

bool WebHost::Impl::has_page(const std::string& label) const {
  return std::ranges::any_of(sessions, [&](const auto& s) { return s.first->label() == label; });
}

namespace {

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(WebHost::Impl& host, tcp::socket socket) : host_(host), stream_(std::move(socket)) {}
  ~HttpSession() override { host_.admitted(*this); }

  void run() {
    host_.admit(shared_from_this());
    read();
  }

  void drop() override {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(64 * 1024);
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->handle(self->parser_->release());
    });
  }

  template <class Body>
  void send(http::response<Body>&& res, bool keep_alive) {
    res.keep_alive(keep_alive);
    res.prepare_payload();
    auto sp = std::make_shared<http::response<Body>>(std::move(res));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  void plain(http::status status, const std::string& text, const http::request<http::string_body>& req) {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = text;
    send(std::move(res), false);
  }

  void handle(http::request<http::string_body> req) {
    // Two of either leave it open which one a check read and which one counts.
    for (auto field : {http::field::host, http::field::origin}) {
      auto [first, last] = req.equal_range(field);
      if (first != last && std::next(first) != last) return plain(http::status::bad_request, "bad request\n", req);
    }
    const std::string host(req[http::field::host]);
    if (!host_.host_ok(host)) return plain(http::status::forbidden, "forbidden\n", req);
    const std::string target(req.target());
    const auto q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);

    if (websocket::is_upgrade(req)) {
      if (path != "/bridge") return plain(http::status::not_found, "not found\n", req);
      auto origin = req.find(http::field::origin);
      if (origin != req.end() && std::string(origin->value()) != "http://" + host) {
        return plain(http::status::forbidden, "forbidden\n", req);
      }
      std::string label = query_value(query, "window").value_or("main");
      if (label.empty()) label = "main";
      host_.admitted(*this);
      auto ws = std::make_shared<WsSession>(host_, stream_.release_socket(), std::move(label));
      ws->run(std::move(req));
      return;
    }
    if (req.method() != http::verb::get) {
      return plain(http::status::method_not_allowed, "method not allowed\n", req);
    }
    auto decoded = percent_decode_path(path);
    if (!decoded) return plain(http::status::bad_request, "bad request\n", req);

    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    if (decoded->starts_with("/artifacts/")) {
      const std::string requested = decoded->substr(10);
      const std::string signature = artifact_signature(host_.options.token, requested);
      auto sig = query_value(query, "sig");
      const bool signed_for_it = sig && same_secret(*sig, signature);
      if (!signed_for_it) {
        auto token = query_value(query, "token");
        auto key = query_value(query, "key");
        if (!(token && same_secret(*token, host_.options.token)) && !(key && same_secret(*key, host_.artifact_key)))
          return plain(http::status::forbidden, "forbidden\n", req);
      }
      if (!host_.options.artifacts_root) return plain(http::status::not_found, "not found\n", req);
      // The same walk as the desktop host's scheme: no link, FIFO or second
      // name of another file is ever read.
      auto folder = ConfinedFolder::open(host_.options.artifacts_root());
      auto file = folder ? folder->open_file(decoded->substr(10)) : std::unexpected(folder.error());
      if (!file) {
        return plain(file.error() == kConfinedForbidden ? http::status::forbidden : http::status::not_found,
                     file.error() + "\n", req);
      }
      if (!signed_for_it) {
        // The token never stays in a document whose scripts an agent wrote: the
        // same file again, under a signature that opens that file alone.
        http::response<http::string_body> moved{http::status::see_other, req.version()};
        moved.set(http::field::location, std::string(path) + "?sig=" + signature);
        moved.set(http::field::cache_control, "no-store");
        moved.set("Referrer-Policy", "no-referrer");
        return send(std::move(moved), req.keep_alive());
      }
      std::string body;
      if (read_to_end(file->fd.get(), body, kMessageMax) != 0 || body.size() > kMessageMax) {
        return plain(http::status::not_found, "not found\n", req);
      }
      const std::string type = asset_content_type(file->name, body);
      res.set(http::field::content_type, type);
      // An artifact is the agents' content, not ours: it never runs script in
      // our origin, where the bridge is (an html artifact's run in an opaque one).
      res.set("Content-Security-Policy", std::string(artifact_content_policy(type)));
      res.set(http::field::cache_control, "no-store");
      res.body() = std::move(body);
    } else {
      auto served = host_.options.assets ? serve_asset(*host_.options.assets, *decoded) : std::nullopt;
      if (!served) return plain(http::status::not_found, "not found\n", req);
      res.set(http::field::content_type, served->content_type);
      if (served->path.ends_with(".html")) {
        res.set("Content-Security-Policy", host_.options.content_security_policy);
        res.set(http::field::cache_control, "no-cache");
      } else {
        res.set(http::field::cache_control, "public, max-age=31536000, immutable");
      }
      res.body() = std::move(served->body);
    }
    send(std::move(res), req.keep_alive());
  }

  WebHost::Impl& host_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// Whether the connection comes from this process's user (see loopback_peer.h).
bool own_user(tcp::socket& socket) {
  sockaddr_in peer{}, local{};
  socklen_t peer_len = sizeof peer, local_len = sizeof local;
  const int fd = socket.native_handle();
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 || peer.sin_family != AF_INET)
    return false;
  return peer_is_own_user(peer, local);
}

}  // namespace

void WebHost::Impl::accept() {
  acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory) {
      // Out of descriptors: accepting again at once would fail again and spin.
      accept_pause.emplace(io);
      accept_pause->expires_after(std::chrono::milliseconds(100));
      accept_pause->async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    if (!ec) {
      beast::error_code ignored;
      if (own_user(socket)) {
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpSession>(*this, std::move(socket))->run();
      } else {
        // Another user of the machine: closed before it takes one of the
        // places kept for connections that have not logged in.
        socket.close(ignored);
      }
    }
    accept();
  });
}

WebHost::WebHost(EventLoop& loop, WebHostOptions options) : impl_(std::make_unique<Impl>(loop, std::move(options))) {}

WebHost::~WebHost() { stop(); }

Result<void> WebHost::start() {
  auto& i = *impl_;
  beast::error_code ec;
  const auto listen_on = [&i, &ec](std::uint16_t port) {
    ec.clear();
    i.acceptor.emplace(i.io);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    i.acceptor->open(ep.protocol(), ec);
    if (!ec) i.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) i.acceptor->bind(ep, ec);
    if (!ec) i.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  };
  listen_on(i.options.port);
  if (ec == asio::error::address_in_use && i.options.kept_address) {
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
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->io.stop();
  impl_->thread.join();
  for (auto& [ptr, weak] : impl_->sessions) {
    if (auto s = weak.lock()) s->let_go();
  }
}

std::uint16_t WebHost::port() const { return impl_->port; }
const std::string& WebHost::token() const { return impl_->options.token; }
std::string WebHost::url() const {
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
