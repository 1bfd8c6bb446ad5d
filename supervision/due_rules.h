#pragma once
// When a queued prompt may run: the pure rules every reader of the queue files
// applies (the scheduler, the tray's upcoming list, Underway's look-ahead), so an
// item counts as due the same way everywhere. Inputs are JSON values as read from
// disk; a missing or mistyped member takes its default and nothing ever fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace korvane {

struct DueEntry {
  std::string label;
  std::int64_t due_at = 0;
  std::string text;
  bool operator==(const DueEntry&) const = default;
};

// The greatest numeric `at` among the object entries whose `id` is `item_id`.
std::optional<std::int64_t> last_sent_at(const json& sent, std::string_view item_id);
// Scheduled items repeat and never count as sent; a run-now request is sent only
// by a send at or after it.
bool already_sent(const json& item, const json& sent);
// The time from which the item's trigger lets it run (may lie in the future).
std::optional<std::int64_t> item_due_at(const json& item, const json& sent);
// The non-negative integers of `days`, modulo 2^32, in order.
std::vector<std::uint32_t> weekday_set(const json& days);
// The first local H:MM on an allowed weekday strictly after `base_ms`, looking at
// the base's local date and the seven days after it. A time that does not exist
// locally (a daylight-saving gap) skips its day; an ambiguous one takes the
// earlier instant.
std::optional<std::int64_t> next_schedule_time(std::string_view time_text, const std::vector<std::uint32_t>& weekdays,
                                               std::int64_t base_ms);
std::optional<DueEntry> due_item_text(const json& item, const json& sent, std::string_view label);
// A pending run-now request, or a trigger time at or before `now_ms`. Paused items
// and queues are the caller's business.
bool due_now(const json& item, const json& sent, std::int64_t now_ms);
// The item's `id` when it is a string, else the empty text.
std::string item_id_of(const json& item);

}  // namespace korvane
