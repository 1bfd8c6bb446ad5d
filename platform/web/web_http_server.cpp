#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/confined_files.h"
#include "base/file_io.h"
#include "base/text.h"
#include "config/artifact_scope.h"
#include "platform/web/login_proof.h"
#include "platform/web/loopback_peer.h"
#include "platform/web/web_bridge_session.h"

namespace korvane::platform {

namespace {

// What opens one artifact file without the token: HMAC-SHA256 of its decoded
// path, keyed with the token, in hex.
std::string artifact_signature(std::string_view token, std::string_view path) { return hmac_sha256_hex(token, path); }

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
    if (path == "/bridge/stream") {
      // A page's output stream: the key was offered on its own socket, once.
      auto key = query_value(query, "key");
      auto it = key ? host_.stream_keys.find(*key) : host_.stream_keys.end();
      auto page = it != host_.stream_keys.end() ? it->second.lock() : nullptr;
      if (!page) return plain(http::status::forbidden, "forbidden\n", req);
      host_.stream_keys.erase(it);
      host_.admitted(*this);
      page->attach_stream(stream_.release_socket());
      return;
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

}  // namespace korvane::platform
