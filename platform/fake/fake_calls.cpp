#include "platform/fake/fake_calls.h"

#include <algorithm>

namespace korvane::platform {

void FakeCalls::fail(std::string op, std::string error) {
  std::lock_guard lock(mu_);
  failures_.push_back({std::move(op), std::move(error), false});
}

void FakeCalls::fail_once(std::string op, std::string error) {
  std::lock_guard lock(mu_);
  failures_.push_back({std::move(op), std::move(error), true});
}

void FakeCalls::clear_failures() {
  std::lock_guard lock(mu_);
  failures_.clear();
}

std::vector<std::string> FakeCalls::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

bool FakeCalls::called(std::string_view line) const { return count(line) > 0; }

std::size_t FakeCalls::count(std::string_view line) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), line));
}

void FakeCalls::clear() {
  std::lock_guard lock(mu_);
  calls_.clear();
  off_loop_.clear();
}

std::vector<std::string> FakeCalls::off_loop() const {
  std::lock_guard lock(mu_);
  return off_loop_;
}

std::optional<std::string> FakeCalls::record(std::string op, std::string_view arg, bool on_loop) {
  std::string line = op;
  if (!arg.empty()) {
    line += ' ';
    line += arg;
  }
  bool off = on_loop && loop_ && !loop_->on_loop_thread();
  std::lock_guard lock(mu_);
  calls_.push_back(line);
  if (off) off_loop_.push_back(line);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->op != op && it->op != line) continue;
    std::string error = it->error;
    if (it->once) failures_.erase(it);
    return error;
  }
  return std::nullopt;
}

}  // namespace korvane::platform
