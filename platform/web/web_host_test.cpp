#include "platform/web/web_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/loop/queue_loop.h"

namespace korvane::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

struct Reply {
  unsigned status = 0;
  std::string type, csp, body, location;
};

class WebHostTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kGrace{1000};
  static constexpr int kManyPieces = 200000;

  void SetUp() override {
    char tmpl[] = "/tmp/korvane-web-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "korvane/artifacts/s1/a1");
    std::ofstream(dir / "korvane/artifacts/s1/a1/note.md") << "# note";
    std::ofstream(dir / "secret.txt") << "secret";
    WebHostOptions o;
    o.assets = &assets;
    o.content_security_policy = "script-src 'self'";
    o.artifacts_root = [d = dir] { return d / "korvane/artifacts"; };
    o.page_stall_grace = kGrace;
    host = std::make_unique<WebHost>(loop, o);
    host->set_bridge(
        [this](std::vector<BridgeCall>&& batch) {
          loop.post([this, batch = std::move(batch)]() mutable {
            for (BridgeCall& call : batch) {
              calls.push_back(call.label + " " + call.cmd);
              if (call.cmd == "fail") {
                call.reply(std::unexpected(std::string("It failed.")));
              } else if (call.cmd == "written") {
                // Text written in pieces, one a slice of a larger text kept elsewhere.
                auto kept = std::make_shared<const std::string>("xx,\"two\",{\"three\":3}yy");
                RawJson text;
                text.add(std::string("[1"));
                text.add(kept, std::string_view(*kept).substr(2, kept->size() - 4));
                text.add(std::string("]"));
                call.reply_raw(std::move(text));
              } else if (call.cmd == "many") {
                // A large answer of many small pieces (a long listing's records).
                RawJson text;
                text.add(std::string("["));
                for (int i = 0; i < kManyPieces; ++i) text.add((i > 0 ? "," : "") + std::to_string(i));
                text.add(std::string("]"));
                call.reply_raw(std::move(text));
              } else if (call.cmd == "twice") {
                // A faulty command answering again, the second time in text.
                call.reply(json{{"echo", call.args}});
                RawJson again;
                again.add(std::string("\"again\""));
                call.reply_raw(std::move(again));
              } else {
                call.reply(json{{"echo", call.args}});
              }
            }
          });
        },
        // Calls may instead be answered where they are read, as quick commands are.
        [this](BridgeCall& call) {
          if (!answer_at_once) return false;
          ++answered_at_once;
          if (call.cmd == "shout") host->emitter().emit("korvane://shout", call.args);
          call.reply(json{{"echo", call.args}});
          return true;
        });
    ASSERT_TRUE(host->start());
    loop_thread = std::thread([this] { loop.run(); });
  }
  void TearDown() override {
    loop.quit(0);
    loop_thread.join();
    host.reset();
    fs::remove_all(dir);
  }

  std::string hostport() const { return "127.0.0.1:" + std::to_string(host->port()); }

  Reply get(const std::string& target, std::optional<std::string> host_header = std::nullopt) {
    asio::io_context io;
    beast::tcp_stream s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host->port()));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host_header.value_or(hostport()));
    http::write(s, req);
    beast::flat_buffer b;
    http::response<http::string_body> res;
    http::read(s, b, res);
    return {res.result_int(), std::string(res[http::field::content_type]), std::string(res["Content-Security-Policy"]),
            res.body(), std::string(res[http::field::location])};
  }

  // A bridge socket; throws when the handshake is refused.
  std::unique_ptr<websocket::stream<tcp::socket>> connect(const std::string& label,
                                                          std::optional<std::string> host_header = std::nullopt,
                                                          std::optional<std::string> origin = std::nullopt) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
    ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host->port()));
    if (origin) {
      ws->set_option(websocket::stream_base::decorator(
          [o = *origin](websocket::request_type& r) { r.set(http::field::origin, o); }));
    }
    ws->handshake(host_header.value_or(hostport()), "/bridge?window=" + label);
    return ws;
  }
  static void say(websocket::stream<tcp::socket>& ws, const json& msg) { ws.write(asio::buffer(dump_compact(msg))); }
  static json hear(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer b;
    ws.read(b);
    return json::parse(beast::buffers_to_string(b.data()));
  }

  AssetTable assets = AssetTable::from_files({{"/index.html", "<html>entry</html>"}, {"/assets/a.js", "js!"}});
  fs::path dir;
  QueueEventLoop loop;
  std::thread loop_thread;
  std::unique_ptr<WebHost> host;
  std::vector<std::string> calls;  // loop thread only
  std::atomic<bool> answer_at_once{false};
  std::atomic<int> answered_at_once{0};
  asio::io_context io;
};

TEST_F(WebHostTest, ServesThePageWithItsPolicyOnlyToOurHostNames) {
  auto page = get("/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.type, "text/html; charset=utf-8");
  EXPECT_EQ(page.csp, "script-src 'self'");
  EXPECT_EQ(page.body, "<html>entry</html>");
  EXPECT_EQ(get("/some/route").body, "<html>entry</html>");
  auto js = get("/assets/a.js");
  EXPECT_EQ(js.body, "js!");
  EXPECT_EQ(js.type, "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/", "localhost:" + std::to_string(host->port())).status, 200u);
  EXPECT_EQ(get("/", "evil.example:" + std::to_string(host->port())).status, 403u);
  EXPECT_EQ(get("/", "127.0.0.1:1").status, 403u);
  // A page's output stream opens only with the key its own socket was offered.
  EXPECT_EQ(get("/bridge/stream").status, 403u);
  EXPECT_EQ(get("/bridge/stream?key=" + host->token()).status, 403u);
}

TEST_F(WebHostTest, ArtifactsNeedTheTokenAndStayInTheirFolder) {
  const std::string file = (dir / "korvane/artifacts/s1/a1/note.md").string();
  const std::string token = "?token=" + host->token();
  // The token opens the file under a signature of its own path, so the token never
  // stays in an artifact's document.
  auto moved = get("/artifacts" + file + token);
  EXPECT_EQ(moved.status, 303u);
  ASSERT_TRUE(moved.location.starts_with("/artifacts" + file + "?sig="));
  EXPECT_EQ(moved.location.find(host->token()), std::string::npos);
  auto ok = get(moved.location);
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body, "# note");
  EXPECT_EQ(ok.csp, "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'");
  // An html artifact's scripts run, sandboxed into an opaque origin and connecting nowhere.
  std::ofstream(dir / "korvane/artifacts/s1/a1/page.html") << "<html><script>1</script></html>";
  const std::string page = (dir / "korvane/artifacts/s1/a1/page.html").string();
  auto html = get(get("/artifacts" + page + token).location);
  EXPECT_EQ(html.status, 200u);
  EXPECT_TRUE(html.csp.starts_with("sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline' "));
  EXPECT_NE(html.csp.find("connect-src 'none'"), std::string::npos);
  // A signature opens its own file alone.
  const std::string sig = moved.location.substr(moved.location.find("?sig="));
  EXPECT_EQ(get("/artifacts" + page + sig).status, 403u);
  EXPECT_EQ(get("/artifacts" + file + "?sig=0").status, 403u);
  EXPECT_EQ(get("/artifacts" + file).status, 403u);
  EXPECT_EQ(get("/artifacts" + file + "?token=wrong").status, 403u);
  EXPECT_EQ(get("/artifacts" + (dir / "secret.txt").string() + token).status, 403u);
  EXPECT_EQ(get("/artifacts" + (dir / "korvane/artifacts/s1/a1/../../../../secret.txt").string() + token).status, 403u);
  EXPECT_EQ(get("/artifacts" + (dir / "korvane/artifacts/s1/a1/none.md").string() + token).status, 404u);
}

TEST_F(WebHostTest, BridgeRepliesAndEventsReachTheirWindows) {
  auto main = connect("main");
  say(*main, {{"token", host->token()}});
  auto floatw = connect("float-s1");
  say(*floatw, {{"token", host->token()}});

  say(*main, {{"id", 7}, {"cmd", "dev_env"}, {"args", {{"a", 1}}}});
  EXPECT_EQ(hear(*main), (json{{"id", 7}, {"ok", {{"echo", {{"a", 1}}}}}}));
  say(*floatw, {{"id", 8}, {"cmd", "fail"}});
  EXPECT_EQ(hear(*floatw), (json{{"id", 8}, {"error", "It failed."}}));
  // Written text leaves as one message, its pieces in their order.
  say(*main, {{"id", 9}, {"cmd", "written"}});
  EXPECT_EQ(hear(*main), (json{{"id", 9}, {"ok", json::array({1, "two", {{"three", 3}}})}}));
  // One of many pieces takes many steps to leave; the answer queued behind it
  // follows it whole.
  say(*main, {{"id", 10}, {"cmd", "many"}});
  say(*main, {{"id", 11}, {"cmd", "written"}});
  const json many = hear(*main);
  ASSERT_EQ(many["id"], 10);
  ASSERT_EQ(many["ok"].size(), std::size_t{kManyPieces});
  for (int i = 0; i < kManyPieces; ++i) ASSERT_EQ(many["ok"][i], i);
  EXPECT_EQ(hear(*main), (json{{"id", 11}, {"ok", json::array({1, "two", {{"three", 3}}})}}));

  // From a worker thread, never waiting for the event loop.
  std::thread([&] {
    host->emitter().emit_to("float-s1", "korvane://focus", {{"n", 1}});
    host->emitter().emit("korvane://restarts", json::array({"x"}));
  }).join();
  EXPECT_EQ(hear(*floatw), (json{{"event", "korvane://focus"}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(hear(*floatw), (json{{"event", "korvane://restarts"}, {"payload", {"x"}}}));
  EXPECT_EQ(hear(*main), (json{{"event", "korvane://restarts"}, {"payload", {"x"}}}));
  loop.call([&] {
    EXPECT_EQ(calls,
              (std::vector<std::string>{"main dev_env", "float-s1 fail", "main written", "main many", "main written"}));
  });
}

// A call is answered once: a second answer to it never reaches the page.
TEST_F(WebHostTest, ACallAnsweredTwiceReachesThePageOnce) {
  auto ws = connect("main");
  say(*ws, {{"token", host->token()}});
  say(*ws, {{"id", 1}, {"cmd", "twice"}, {"args", {{"n", 1}}}});
  say(*ws, {{"id", 2}, {"cmd", "dev_env"}, {"args", {{"n", 2}}}});
  EXPECT_EQ(hear(*ws), (json{{"id", 1}, {"ok", {{"echo", {{"n", 1}}}}}}));
  EXPECT_EQ(hear(*ws), (json{{"id", 2}, {"ok", {{"echo", {{"n", 2}}}}}}));
}

// Calls sent in a burst are answered complete and in order though the answers
// leave gathered, whether the loop answers them or they are answered where they
// are read; a ping among them is answered, and a close after them ends the
// connection cleanly.
TEST_F(WebHostTest, ABurstOfCallsIsAnsweredInOrderWithPingAndCloseGettingThrough) {
  constexpr int kCalls = 300;
  for (const bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "answered where read" : "answered by the loop");
    answer_at_once = at_once;
    auto ws = connect("main");
    say(*ws, {{"token", host->token()}});
    bool ponged = false;
    ws->control_callback([&](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) ponged = true;
    });
    for (int i = 1; i <= kCalls; ++i) {
      say(*ws, {{"id", i}, {"cmd", "dev_env"}, {"args", {{"i", i}}}});
      if (i == kCalls / 2) ws->ping({});
    }
    for (int i = 1; i <= kCalls; ++i) ASSERT_EQ(hear(*ws), (json{{"id", i}, {"ok", {{"echo", {{"i", i}}}}}}));
    EXPECT_TRUE(ponged);
    EXPECT_EQ(answered_at_once, at_once ? kCalls : 0);
    beast::error_code ec;
    ws->close(websocket::close_code::normal, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
}

// A call answered where it is read sends its events ahead of its answer, as
// one answered by the loop does; so does each call of a burst.
TEST_F(WebHostTest, EventsOfACallAnsweredWhereReadGoAheadOfItsAnswer) {
  answer_at_once = true;
  auto ws = connect("main");
  say(*ws, {{"token", host->token()}});
  for (int i = 1; i <= 3; ++i) say(*ws, {{"id", i}, {"cmd", "shout"}, {"args", {{"n", i}}}});
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(hear(*ws), (json{{"event", "korvane://shout"}, {"payload", {{"n", i}}}}));
    EXPECT_EQ(hear(*ws), (json{{"id", i}, {"ok", {{"echo", {{"n", i}}}}}}));
  }
}

TEST_F(WebHostTest, RefusesWrongTokenHostAndOrigin) {
  auto bad = connect("main");
  say(*bad, {{"token", std::string(64, '0')}});
  beast::flat_buffer b;
  beast::error_code ec;
  bad->read(b, ec);
  EXPECT_EQ(ec, websocket::error::closed);

  // A request before the token counts as a wrong token.
  auto early = connect("main");
  say(*early, {{"id", 1}, {"cmd", "dev_env"}});
  early->read(b, ec);
  EXPECT_EQ(ec, websocket::error::closed);

  EXPECT_ANY_THROW(connect("main", "evil.example:" + std::to_string(host->port())));
  EXPECT_ANY_THROW(connect("main", std::nullopt, "http://evil.example"));
  EXPECT_ANY_THROW(connect("main", std::nullopt, "http://localhost:" + std::to_string(host->port())));
  auto same = connect("main", std::nullopt, "http://" + hostport());
  say(*same, {{"token", host->token()}});
  say(*same, {{"id", 2}, {"cmd", "x"}});
  EXPECT_EQ(hear(*same)["id"], 2);
}

TEST_F(WebHostTest, WindowsOpenAsTabsAndPopupPicksComeBackOnce) {
  auto main = connect("main");
  say(*main, {{"token", host->token()}});
  // Wait until the socket is registered (its first reply proves it).
  say(*main, {{"id", 1}, {"cmd", "x"}});
  hear(*main);
  std::vector<std::string> picks;
  loop.call([&] {
    host->menus().add_listener([&](const std::string& id) { picks.push_back(id); });
    WindowOptions o;
    o.label = "float-abc";
    ASSERT_TRUE(host->windows().create(o));
    // A second address for an open window reaches the page too (a tab is not steerable).
    ASSERT_TRUE(host->windows().navigate("float-abc", "https://claude.ai/chat/1"));
    ASSERT_TRUE(host->menus().popup(
        "main", {MenuItem::action("ui:rename", "Rename"), MenuItem::action("ui:off", "Off", false)}));
  });
  EXPECT_EQ(hear(*main),
            (json{{"event", "host:open-window"}, {"payload", {{"label", "float-abc"}, {"url", "index.html"}}}}));
  EXPECT_EQ(hear(*main), (json{{"event", "host:open-window"},
                               {"payload", {{"label", "float-abc"}, {"url", "https://claude.ai/chat/1"}}}}));
  auto popup = hear(*main);
  EXPECT_EQ(popup["event"], "host:popup-menu");
  EXPECT_EQ(popup["payload"]["items"][0]["id"], "ui:rename");
  loop.call([&] {
    BridgeReply ignore = [](CommandResult) {};
    std::optional<CommandResult> r1, r2, r3;
    host->host_operations().call("menu_pick", "main", {{"id", "ui:off"}}, [&](CommandResult r) { r1 = r; });
    host->host_operations().call("menu_pick", "float-abc", {{"id", "ui:rename"}}, [&](CommandResult r) { r2 = r; });
    host->host_operations().call("menu_pick", "main", {{"id", "ui:rename"}}, [&](CommandResult r) { r3 = r; });
    EXPECT_FALSE(*r1);
    EXPECT_FALSE(*r2);
    EXPECT_TRUE(*r3);
    EXPECT_FALSE(host->menus().pick("main", "ui:rename"));
  });
  EXPECT_EQ(picks, (std::vector<std::string>{"ui:rename"}));
}

// Reads until the server ends the socket; the close reason it gave, if any.
std::optional<std::string> closed_with(websocket::stream<tcp::socket>& ws) {
  beast::flat_buffer b;
  beast::error_code ec;
  while (!ec) ws.read(b, ec);
  if (ec != websocket::error::closed) return std::nullopt;
  const auto& why = ws.reason().reason;
  return std::string(why.data(), why.size());
}

TEST_F(WebHostTest, TheLoginIsSmallAndStrict) {
  const std::string login = R"({"token":")" + host->token() + R"("})";
  auto big = connect("main");
  big->write(asio::buffer(R"({"token":")" + host->token() + R"(","pad":")" + std::string(5000, 'x') + R"("})"));
  EXPECT_TRUE(closed_with(*big));
  auto twice = connect("main");
  twice->write(asio::buffer(R"({"token":"x","token":")" + host->token() + R"("})"));
  EXPECT_TRUE(closed_with(*twice));
  auto binary = connect("main");
  binary->binary(true);
  binary->write(asio::buffer(login));
  EXPECT_TRUE(closed_with(*binary));
}

TEST_F(WebHostTest, EveryMessageIsAnsweredOrClosedWithAReason) {
  auto page = [&] {
    auto ws = connect("main");
    say(*ws, {{"token", host->token()}});
    return ws;
  };
  auto ws = page();
  ws->write(asio::buffer(std::string(R"({"id":"a","cmd":"x"})")));
  EXPECT_EQ(hear(*ws), (json{{"id", "a"}, {"error", "protocol error: the id must be an integer"}}));
  ws->write(asio::buffer(R"({"id":4,"cmd":"x","args":)" + std::string(1000, '[') + std::string(1000, ']') + "}"));
  EXPECT_EQ(hear(*ws), (json{{"id", 4}, {"error", "protocol error: nesting deeper than 512 levels"}}));
  ws->write(asio::buffer(std::string("not json")));
  EXPECT_EQ(closed_with(*ws).value_or("").substr(0, 16), "protocol error: ");

  auto bin = page();
  bin->binary(true);
  bin->write(asio::buffer(std::string(R"({"id":1,"cmd":"x"})")));
  EXPECT_EQ(closed_with(*bin), "protocol error: binary message");
}

// A page that stops reading: what it holds is counted in the backlog producers
// look at; once it has taken nothing for its grace time the next event closes
// it and the memory goes.
TEST_F(WebHostTest, APageThatStopsReadingIsClosedNotHeldWithoutEnd) {
  auto ws = connect("main");
  say(*ws, {{"token", host->token()}});
  say(*ws, {{"id", 1}, {"cmd", "x"}});
  hear(*ws);  // registered
  const json chunk = std::string(1 << 20, 'y');
  std::size_t most = 0;
  for (int i = 0; i < 64; ++i) {
    host->emitter().emit("flood", chunk);
    most = std::max(most, host->emitter().backlog());
  }
  EXPECT_GT(most, kPageSendLimit);
  for (int i = 0; i < 1000 && host->emitter().backlog() > 0; ++i) {
    host->emitter().emit("tick", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(host->emitter().backlog(), 0u);
  std::size_t received = 0;
  beast::flat_buffer b;
  beast::error_code ec;
  while (!ec) {
    received += ws->read(b, ec);
    b.clear();
  }
  EXPECT_LT(received, std::size_t{60} << 20);
}

// Silent connections are bounded: the oldest goes, a new page still logs in.
TEST_F(WebHostTest, SilentConnectionsAreBounded) {
  std::vector<std::unique_ptr<tcp::socket>> silent;
  for (int i = 0; i < 40; ++i) {
    silent.push_back(std::make_unique<tcp::socket>(io));
    silent.back()->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host->port()));
  }
  char byte;
  beast::error_code ec;
  silent.front()->read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  auto ws = connect("main");
  say(*ws, {{"token", host->token()}});
  say(*ws, {{"id", 9}, {"cmd", "x"}});
  EXPECT_EQ(hear(*ws)["id"], 9);
}

}  // namespace
}  // namespace korvane::platform
