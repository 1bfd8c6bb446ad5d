#include "base/clock.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Clock, ParsesRfc3339) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-01-02T03:04:05.678Z", 1767323045678},
      {"2026-01-02T03:04:05.6789999+01:30", 1767317645678},  // sub-millisecond digits dropped
      {"2026-01-02t03:04:05.678z", 1767323045678},
      {"2026-01-02 03:04:05.678+00:00", 1767323045678},
      {"2024-02-29T23:59:59.999-05:00", 1709269199999},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2026-01-02T03:04:05.6Z", 1767323045600},
      {"2023-02-29T00:00:00Z", std::nullopt},  // no such day
      {"2026-01-02T03:04:05", std::nullopt},   // no offset
      {"2026-01-02T03:04:05.Z", std::nullopt},
      {"2026-01-02T03:04:05+0100", std::nullopt},
      {"2026-01-02T24:00:00Z", std::nullopt},
      {"2026-1-02T03:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms) << c.text;
}

TEST(Clock, LocalDates) {
  const std::uint64_t noon = 1772366400000;  // 2026-03-01T12:00:00Z, far from any DST change
  EXPECT_EQ(local_date_days_back(noon, 0), format_local_time(noon, "%Y%m%d"));
  EXPECT_EQ(local_date_days_back(noon, 1), format_local_time(noon - 86400000, "%Y%m%d"));
  EXPECT_EQ(local_date_days_back(noon, 30), format_local_time(noon - 30ull * 86400000, "%Y%m%d"));
}

TEST(Clock, ManualClockAdvancesBothClocks) {
  ManualClock clock(1000);
  const auto start = clock.monotonic();
  clock.sleep_for(std::chrono::milliseconds(250));
  clock.advance(std::chrono::milliseconds(750));
  EXPECT_EQ(clock.wall_ms(), 2000u);
  EXPECT_EQ(clock.monotonic() - start, std::chrono::milliseconds(1000));
  clock.set_wall_ms(5);
  EXPECT_EQ(clock.wall_ms(), 5u);
}

}  // namespace
}  // namespace korvane
