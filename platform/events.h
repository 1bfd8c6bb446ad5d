#pragma once
// Events from the core to the pages: {name, JSON payload, target}. Emitting never
// blocks and never waits for the event loop: the payload is serialised on the
// caller's thread and the delivery is posted.
#include <cstddef>
#include <optional>
#include <string>

#include "base/json.h"

namespace korvane::platform {

struct EventTarget {
  std::optional<std::string> label;  // none: every window
  static EventTarget all() { return {}; }
  static EventTarget window(std::string l) { return {std::move(l)}; }
};

class Emitter {
 public:
  virtual ~Emitter() = default;
  // `payload_json` is the serialised payload (compact JSON).
  virtual void emit_raw(const std::string& name, std::string payload_json, EventTarget target) = 0;
  // Bytes emitted that the slowest page has not taken yet; producers that can
  // wait (terminal output) stop while it is high.
  virtual std::size_t backlog() const { return 0; }

  void emit(const std::string& name, const json& payload, EventTarget target = EventTarget::all()) {
    emit_raw(name, dump_compact(payload), std::move(target));
  }
  void emit_to(const std::string& label, const std::string& name, const json& payload) {
    emit(name, payload, EventTarget::window(label));
  }
};

}  // namespace korvane::platform
