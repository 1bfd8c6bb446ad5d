#pragma once
// A loopback HTTP/1.0 server for tests: fixed answers by path, every request
// recorded, connections counted.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing_support {

struct SeenRequest {
  std::string method, path, body;
};

class TestServer {
 public:
  TestServer();
  ~TestServer();
  // Serves `body` at `path` (status 200); other paths answer 404.
  void serve(const std::string& path, std::string body);
  std::string url(const std::string& path) const;
  std::vector<SeenRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void run();
  void handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::map<std::string, std::string> routes_;
  std::vector<SeenRequest> requests_;
  std::thread thread_;
};

}  // namespace korvane::testing_support
