#include "platform/fake/fake_emitter.h"

namespace korvane::platform {

void FakeEmitter::emit_raw(const std::string& name, std::string payload_json, EventTarget target) {
  json payload = json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  {
    std::lock_guard lock(mu_);
    events_.push_back({name, std::move(payload_json), std::move(payload), std::move(target)});
    taken_.push_back(false);
  }
  cv_.notify_all();
}

std::vector<EmittedEvent> FakeEmitter::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<EmittedEvent> FakeEmitter::named(std::string_view name) const {
  std::lock_guard lock(mu_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::size_t FakeEmitter::count(std::string_view name) const { return named(name).size(); }

void FakeEmitter::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
  taken_.clear();
}

std::optional<EmittedEvent> FakeEmitter::wait_for(std::string_view name, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  std::optional<EmittedEvent> found;
  cv_.wait_for(lock, timeout, [&] {
    for (std::size_t i = 0; i < events_.size(); ++i) {
      if (taken_[i] || events_[i].name != name) continue;
      taken_[i] = true;
      found = events_[i];
      return true;
    }
    return false;
  });
  return found;
}

bool FakeEmitter::wait_until(const std::function<bool(const std::vector<EmittedEvent>&)>& done,
                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return done(events_); });
}

}  // namespace korvane::platform
