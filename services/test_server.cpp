#include "services/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace korvane::testing_support {

TestServer::TestServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

TestServer::~TestServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void TestServer::serve(const std::string& path, std::string body) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(body);
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void TestServer::run() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    handle(fd);
    ::close(fd);
  }
}

void TestServer::handle(int fd) {
  std::string in;
  char buf[4096];
  std::size_t header_end = std::string::npos;
  std::size_t want = 0;
  while (true) {
    if (header_end == std::string::npos) {
      header_end = in.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        const auto cl = in.find("Content-Length: ");
        want = header_end + 4 + (cl != std::string::npos && cl < header_end ? std::atoi(in.c_str() + cl + 16) : 0);
      }
    }
    if (header_end != std::string::npos && in.size() >= want) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<std::size_t>(n));
  }
  SeenRequest seen;
  const auto sp1 = in.find(' '), sp2 = in.find(' ', sp1 + 1);
  seen.method = in.substr(0, sp1);
  seen.path = in.substr(sp1 + 1, sp2 - sp1 - 1);
  seen.body = in.substr(header_end + 4);
  std::string answer;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(seen);
    auto it = routes_.find(seen.path);
    const std::string body = it == routes_.end() ? "not found" : it->second;
    answer = std::string(it == routes_.end() ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 200 OK") +
             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  std::size_t sent = 0;
  while (sent < answer.size()) {
    const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace korvane::testing_support
