#pragma once
// Clocks. Everything periodic or time-dependent takes a Clock so tests can drive time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch; 0 before the epoch.
  virtual std::uint64_t wall_ms() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
  // Sleeps (a fake clock advances instead).
  virtual void sleep_for(std::chrono::milliseconds d) const = 0;
};

// The real clocks.
const Clock& system_clock();

// A clock tests set and advance by hand; sleep_for advances it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t wall_ms = 1'700'000'000'000);
  std::uint64_t wall_ms() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  void sleep_for(std::chrono::milliseconds d) const override;
  void advance(std::chrono::milliseconds d);
  void set_wall_ms(std::uint64_t ms);

 private:
  // Atomic: tests advance the clock while a duty's thread reads it.
  mutable std::atomic<std::uint64_t> wall_;
  mutable std::atomic<std::chrono::steady_clock::rep> mono_{0};
};

// Milliseconds since the epoch of an RFC 3339 time ("2026-01-02T03:04:05.678Z",
// offsets allowed); none when malformed.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);
// Local time of `ms` formatted with strftime-style `format`.
std::string format_local_time(std::uint64_t ms, const char* format);
// Local calendar date "YYYYMMDD" `days_back` days before the day of `ms`.
std::string local_date_days_back(std::uint64_t ms, int days_back);

}  // namespace korvane
