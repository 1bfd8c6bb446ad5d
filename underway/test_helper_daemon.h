#pragma once
// A stand-in for the keep-awake daemon in tests: serves the one-line protocol on
// a socket in a temporary folder, keeps a lease flag and records every request.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"

namespace korvane::testing_support {

class HelperDaemonStub {
 public:
  explicit HelperDaemonStub(std::filesystem::path socket) : path_(std::move(socket)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~HelperDaemonStub() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  // Each request's `op`, in order.
  std::vector<std::string> ops() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& r : requests_) out.push_back(r.value("op", ""));
    return out;
  }
  std::vector<json> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    requests_.clear();
  }
  void set_version(int v) { version_ = v; }
  // A raw reply line sent instead of the status (tests of the client).
  void set_raw_reply(std::string line) {
    std::lock_guard lock(mu_);
    raw_ = std::move(line);
  }
  bool held() const { return held_; }

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      std::string line;
      char buf[512];
      while (line.find('\n') == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
      }
      json req = json::parse(line, nullptr, false);
      std::string reply;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
        if (req.is_object()) {
          if (req.value("op", "") == "hold") held_ = true;
          if (req.value("op", "") == "release") held_ = false;
        }
        reply = raw_.empty() ? dump_compact(json{{"batteryFloor", 20},
                                                 {"ended", nullptr},
                                                 {"held", held_.load()},
                                                 {"leaseSeconds", held_ ? 90 : 0},
                                                 {"ok", true},
                                                 {"sleepDisabled", held_.load()},
                                                 {"version", version_.load()}}) +
                                   "\n"
                             : raw_;
      }
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  std::filesystem::path path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::atomic<int> version_{1};
  mutable std::mutex mu_;
  std::vector<json> requests_;
  std::string raw_;
  std::thread thread_;
};

}  // namespace korvane::testing_support
