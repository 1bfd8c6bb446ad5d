#include "workspaces/favicon.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {
namespace {

// A loopback HTTP server answering fixed routes, one connection at a time, and
// remembering the first line of every request.
class LoopbackServer {
 public:
  struct Route {
    int status = 200;
    std::string type;
    std::string body;
    std::string location;
    std::size_t chunked_bytes = 0;  // sent chunked instead of `body`
    bool stall = false;             // never answers
  };

  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string origin() const { return "127.0.0.1:" + std::to_string(port_); }
  void route(const std::string& path, Route r) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(r);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      answer(c);
      ::close(c);
    }
  }

  void answer(int c) {
    std::string head;
    char buf[4096];
    // The whole head: closing with unread bytes would reset the connection.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string first = head.substr(0, head.find("\r\n"));
    Route r{.status = 404, .body = "missing"};
    {
      std::lock_guard lock(mu_);
      requests_.push_back(first);
      const std::size_t sp = first.find(' ');
      const std::string path = sp == std::string::npos ? "" : first.substr(sp + 1, first.find(' ', sp + 1) - sp - 1);
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    if (r.stall) {
      // Until the client gives up.
      pollfd p{c, POLLIN, 0};
      for (int i = 0; i < 250 && !stop_; ++i) {
        if (::poll(&p, 1, 20) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0) return;
      }
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    if (!r.type.empty()) out += "Content-Type: " + r.type + "\r\n";
    if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
    if (r.chunked_bytes > 0) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      send_all(c, out);
      const std::string chunk(65536, 'A');
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
      for (std::size_t sent = 0; sent < r.chunked_bytes; sent += chunk.size()) {
        if (!send_all(c, size_line + chunk + "\r\n")) return;
      }
      send_all(c, "0\r\n\r\n");
      return;
    }
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
    send_all(c, out);
  }

  static bool send_all(int c, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(c, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
};

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png-bytes";
const std::string kIco = std::string("\0\0\1\0", 4) + "ico";

std::string png_url(const std::string& body) { return "data:image/png;base64," + base64_encode(body); }

TEST(FaviconText, AttributesHrefsTypesAndBase64) {
  const std::tuple<std::string, std::string, std::optional<std::string>> attrs[] = {
      {R"(<link REL="Icon" href='/a.png'>)", "rel", "Icon"}, {R"(<link rel = icon href=/b.png>)", "href", "/b.png"},
      {R"(<link data-href="x" href="y">)", "href", "y"},  // an occurrence needs white space before it
      {R"(<link href="unclosed>)", "href", std::nullopt},    {R"(<link href="">)", "href", ""},
      {R"(<link rel="icon">)", "href", std::nullopt},
  };
  for (const auto& [tag, name, value] : attrs) EXPECT_EQ(html_attr(tag, name), value) << tag;

  const std::tuple<std::string, std::string, std::string> hrefs[] = {
      {"https://a.com/x/page.html", "//cdn.com/i.png", "https://cdn.com/i.png"},
      {"https://a.com/x/page.html", "/i.png", "https://a.com/i.png"},
      {"https://a.com", "/i.png", "https://a.com/i.png"},
      {"https://a.com/x/page.html", "i.png", "https://a.com/x/i.png"},
      {"https://a.com", "i.png", "https://a.com/i.png"},
      {"https://a.com/x?q=a/b", "i.png", "https://a.com/x?q=a/i.png"},
      {"https://a.com/", "file:///etc/passwd", "file:///etc/passwd"},
      {"https://a.com/", "data:image/png;base64,AA", "data:image/png;base64,AA"},
  };
  for (const auto& [base, href, out] : hrefs) EXPECT_EQ(resolve_href(base, href), out) << base << " " << href;

  const std::tuple<std::string, std::string, std::string, std::optional<std::string>> types[] = {
      {kPng, "text/html", "", "image/png"},
      {"\xFF\xD8", "", "", "image/jpeg"},
      {"GIF89a", "", "", "image/gif"},
      {kIco, "", "", "image/x-icon"},
      {"RIFF0000WEBPx", "", "", "image/webp"},
      {"RIFF0000WEBP", "", "", std::nullopt},  // 12 bytes are too few
      {"<?xml?>", "image/SVG+xml", "", "image/svg+xml"},
      {"x", "", "https://a.com/i.svg", "image/svg+xml"},
      {"  <SVG xmlns=", "", "", "image/svg+xml"},
      {"<html>", "text/html", "https://a.com/", std::nullopt},
      {"", "image/png", "", std::nullopt},
  };
  for (const auto& [body, type, url, mime] : types) EXPECT_EQ(sniff_image_mime(body, type, url), mime) << body;

  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(FindFavicon, PrefersAppleTouchThenSvgThenSizes) {
  LoopbackServer server;
  server.route("/", {.type = "text/html", .body = R"(<link rel="icon" sizes="16x16" href="/small.png">
                                <link rel="mask-icon" href="/mask.svg">
                                <link rel="apple-touch-icon" sizes="180x180" href="apple.png">)"});
  server.route("/apple.png", {.type = "application/octet-stream", .body = kPng + "apple"});
  server.route("/small.png", {.type = "image/png", .body = kPng + "small"});
  EXPECT_EQ(find_favicon(server.url("/")), png_url(kPng + "apple"));

  server.route("/",
               {.type = "text/html",
                .body = R"(<LINK rel="shortcut icon" sizes="32x32" href="/small.png"><link rel=icon href="/v.svg">)"});
  server.route("/v.svg", {.type = "image/svg+xml", .body = "<svg/>"});
  EXPECT_EQ(find_favicon(server.url("/")), "data:image/svg+xml;base64," + base64_encode("<svg/>"));

  // An address that is itself an image is returned without looking for links.
  EXPECT_EQ(find_favicon("  " + server.url("/small.png") + " "), png_url(kPng + "small"));
}

TEST(FindFavicon, ReachesNoOtherSchemeAndNoInlineNonImage) {
  LoopbackServer server;
  const std::string gopher = "gopher://" + server.origin() + "/1x";
  server.route("/", {.type = "text/html",
                     .body = R"(<link rel="apple-touch-icon" href="file:///etc/hostname">)"
                             R"(<link rel="apple-touch-icon" href=")" +
                             gopher +
                             R"(">)"
                             R"(<link rel="apple-touch-icon" href="/to-file">)"
                             R"(<link rel="apple-touch-icon" href="data:text/html,<script>x</script>">)"});
  server.route("/to-file", {.status = 302, .location = "file:///etc/hostname"});
  server.route("/favicon.ico", {.body = kIco});
  EXPECT_EQ(find_favicon(server.url("/")), "data:image/x-icon;base64," + base64_encode(kIco));
  for (const auto& request : server.requests()) EXPECT_TRUE(request.starts_with("GET /")) << request;

  EXPECT_FALSE(curl_fetch(server.url("/to-file")));
  EXPECT_FALSE(http_get("file:///etc/hostname"));
  EXPECT_FALSE(http_get(gopher));
  EXPECT_EQ(find_favicon("file:///etc/hostname").error(), "No icon found at file:///etc/hostname.");
  EXPECT_EQ(server.requests().size(), 4u);  // page, /to-file, /favicon.ico, /to-file: nothing else

  const std::string inline_icon = "data:image/png;base64,AAAA";
  server.route("/", {.type = "text/html", .body = R"(<link rel="icon" href=")" + inline_icon + "\">"});
  EXPECT_EQ(find_favicon(server.url("/")), inline_icon);
}

TEST(FindFavicon, CapsSizeAndTime) {
  LoopbackServer server;
  server.route("/big.png", {.type = "image/png", .chunked_bytes = 2 * 1024 * 1024});
  server.route("/slow.png", {.stall = true});
  auto big = http_get(server.url("/big.png"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "the answer is larger than 524288 bytes");
  EXPECT_FALSE(curl_fetch(server.url("/big.png")));
  EXPECT_FALSE(curl_fetch(server.url("/slow.png"), {.time = std::chrono::milliseconds(300)}));

  // A page that cannot be fetched still leads to /favicon.ico at its origin.
  server.route("/favicon.ico", {.body = kIco});
  EXPECT_EQ(find_favicon(server.url("/gone/page")), "data:image/x-icon;base64," + base64_encode(kIco));
  server.route("/favicon.ico", {.status = 500, .body = kIco});
  EXPECT_EQ(find_favicon(server.origin() + "/").error(), "No icon found at https://" + server.origin() + "/.");
}

TEST(FindFavicon, APageOfHundredsOfIconsCostsAFewFetches) {
  LoopbackServer server;
  std::string page;
  for (int i = 0; i < 400; ++i) page += "<link rel=\"icon\" href=\"/i" + std::to_string(i) + ".png\">";
  server.route("/", {.type = "text/html", .body = page});
  // Missing icons: the page, the eight best declared icons, then /favicon.ico.
  EXPECT_EQ(find_favicon(server.url("/")).error(), "No icon found at " + server.url("/") + ".");
  EXPECT_EQ(server.requests().size(), 10u);
  EXPECT_EQ(server.requests().at(9), "GET /favicon.ico HTTP/1.1");

  // Icons that never answer: the whole search ends at its own limit.
  for (int i = 0; i < 400; ++i) server.route("/i" + std::to_string(i) + ".png", {.stall = true});
  const auto before = server.requests().size();
  const FetchLimits limits{.time = std::chrono::milliseconds(300), .total = std::chrono::milliseconds(1200)};
  EXPECT_FALSE(find_favicon(server.url("/"), limits));
  EXPECT_LE(server.requests().size() - before, 6u);
}

}  // namespace
}  // namespace korvane
