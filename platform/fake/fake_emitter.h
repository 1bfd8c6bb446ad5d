#pragma once
// A recording Emitter: keeps every event (name, payload, target) in order,
// thread-safely, and lets a test wait for one.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/events.h"

namespace korvane::platform {

struct EmittedEvent {
  std::string name;
  std::string payload_json;  // as emitted
  json payload;              // parsed; discarded value when not JSON
  EventTarget target;
  bool to_all() const { return !target.label; }
  bool to(std::string_view label) const { return target.label && *target.label == label; }
};

class FakeEmitter final : public Emitter {
 public:
  void emit_raw(const std::string& name, std::string payload_json, EventTarget target) override;
  std::size_t backlog() const override {
    ++backlog_reads_;
    return backlog_.load();
  }
  // How often backlog() was asked: a reader that holds back output asks it again and again.
  std::size_t backlog_reads() const { return backlog_reads_.load(); }
  // What backlog() answers, as a page that stopped reading makes it.
  void set_backlog(std::size_t bytes) { backlog_.store(bytes); }

  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> named(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  void clear();

  // The first event named `name` that no earlier wait_for returned, waiting up
  // to `timeout` for it to come; none on time-out. Successive calls return
  // successive events of that name.
  std::optional<EmittedEvent> wait_for(std::string_view name,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // Waits until `done` holds for the recorded events; false on time-out.
  bool wait_until(const std::function<bool(const std::vector<EmittedEvent>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(2));

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<EmittedEvent> events_;
  std::vector<bool> taken_;
  std::atomic<std::size_t> backlog_{0};
  mutable std::atomic<std::size_t> backlog_reads_{0};
};

}  // namespace korvane::platform
