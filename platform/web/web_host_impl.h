#pragma once
// The browser host's shared state, for its parts: the HTTP server
// (web_http_server.cpp), the WebSocket bridge (web_bridge_session.cpp) and the
// fan-out of events to the pages (web_event_fanout.cpp).
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/host/bridge_message.h"
#include "platform/host/send_backlog.h"
#include "platform/host/stream_pace.h"
#include "platform/web/web_host.h"

namespace korvane::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline constexpr std::size_t kLoginMessageMax = 4096;
inline constexpr std::size_t kMessageMax = std::size_t{64} << 20;
inline constexpr auto kLoginTimeout = std::chrono::seconds(5);
// How long a secondary window's tab may be away (a reload) before the window ends.
inline constexpr auto kReloadGrace = std::chrono::seconds(3);
inline constexpr std::size_t kMaxUnauthenticated = 32;
// A page's calls are read while fewer than this many wait for their answers and
// its answers are being taken: one that sends without reading stops being read
// (its socket fills up) instead of holding memory without end.
inline constexpr std::size_t kCallsWaitingMax = 1024;
inline constexpr std::size_t kQueuedMessagesMax = 4096;
// A page's output stream with nothing to carry for this long ends.
inline constexpr auto kStreamIdle = std::chrono::seconds(2);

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
  // Network thread: the streams offered to pages and not yet opened, by key.
  std::map<std::string, std::weak_ptr<WsSession>, std::less<>> stream_keys;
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

}  // namespace korvane::platform
