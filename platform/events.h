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
  // Bytes emitted that the slowest page has not taken yet.
  virtual std::size_t backlog() const { return 0; }

  // Output of a producer that can wait (a terminal's), for the pages of
  // `target`. Each page takes it at its own pace: a page far behind the
  // fastest one of the target skips it, and hears `host:resync` once it has
  // caught up, rather than slowing the others.
  virtual void emit_stream(const std::string& name, std::string payload_json, EventTarget target) {
    emit_raw(name, std::move(payload_json), std::move(target));
  }
  // Bytes of output the fastest page of `target` has not taken yet (0 when no
  // page is there): the producer stops while it is high.
  virtual std::size_t stream_backlog(const EventTarget& target) const {
    (void)target;
    return backlog();
  }

  void emit(const std::string& name, const json& payload, EventTarget target = EventTarget::all()) {
    emit_raw(name, dump_compact(payload), std::move(target));
  }
  void emit_to(const std::string& label, const std::string& name, const json& payload) {
    emit(name, payload, EventTarget::window(label));
  }
};

}  // namespace korvane::platform
