#include "supervision/due_rules.h"

#include <time.h>

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "supervision/processes.h"
#include "supervision/queue_files.h"

namespace korvane {
namespace {

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> time_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value ? json_time(*value) : std::nullopt;
}

struct CivilDate {
  int year, month, day;  // month 1-12
};

// The civil date `offset` days after `date`, and its weekday (0 = Sunday).
std::optional<std::pair<CivilDate, int>> add_days(CivilDate date, int offset) {
  tm t{};
  t.tm_year = date.year - 1900;
  t.tm_mon = date.month - 1;
  t.tm_mday = date.day + offset;
  t.tm_hour = 12;
  if (timegm(&t) == static_cast<time_t>(-1) && t.tm_year == 0) return std::nullopt;
  return std::pair{CivilDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday}, t.tm_wday};
}

// The instants whose local time is exactly date h:m:00; the earliest one, or none
// inside a daylight-saving gap. Candidates come from the offsets in force a day
// around the wall time read as UTC, each checked by converting it back.
std::optional<std::int64_t> local_instant(CivilDate date, int hour, int minute) {
  tm want{};
  want.tm_year = date.year - 1900;
  want.tm_mon = date.month - 1;
  want.tm_mday = date.day;
  want.tm_hour = hour;
  want.tm_min = minute;
  const time_t as_utc = timegm(&want);
  std::optional<std::int64_t> best;
  for (time_t probe : {as_utc - 86400, as_utc, as_utc + 86400}) {
    tm at{};
    if (localtime_r(&probe, &at) == nullptr) continue;
    const time_t candidate = as_utc - at.tm_gmtoff;
    tm back{};
    if (localtime_r(&candidate, &back) == nullptr) continue;
    if (back.tm_year == want.tm_year && back.tm_mon == want.tm_mon && back.tm_mday == want.tm_mday &&
        back.tm_hour == hour && back.tm_min == minute && back.tm_sec == 0) {
      if (!best || candidate < *best) best = candidate;
    }
  }
  return best;
}

}  // namespace

std::string item_id_of(const json& item) {
  const json* id = member(item, "id");
  return id && id->is_string() ? id->get<std::string>() : std::string();
}

std::optional<std::int64_t> last_sent_at(const json& sent, std::string_view item_id) {
  std::optional<std::int64_t> last;
  if (!sent.is_array()) return last;
  for (const json& entry : sent) {
    const json* id = member(entry, "id");
    if (!id || !id->is_string() || id->get_ref<const std::string&>() != item_id) continue;
    if (auto at = time_member(entry, "at")) last = last ? std::max(*last, *at) : *at;
  }
  return last;
}

namespace {
bool is_schedule(const json& item) {
  const json* after = member(item, "after");
  const json* kind = after ? member(*after, "kind") : nullptr;
  return kind && kind->is_string() && kind->get_ref<const std::string&>() == "schedule";
}
}  // namespace

bool already_sent(const json& item, const json& sent) {
  if (is_schedule(item)) return false;
  const auto last = last_sent_at(sent, item_id_of(item));
  if (!last) return false;
  if (auto run_now = time_member(item, "runNowAt")) return *last >= *run_now;
  return true;
}

std::vector<std::uint32_t> weekday_set(const json& days) {
  std::vector<std::uint32_t> out;
  if (!days.is_array()) return out;
  for (const json& day : days) {
    if (day.is_number_unsigned()) {
      out.push_back(static_cast<std::uint32_t>(day.get<std::uint64_t>()));
    } else if (day.is_number_integer() && day.get<std::int64_t>() >= 0) {
      out.push_back(static_cast<std::uint32_t>(day.get<std::int64_t>()));
    }
  }
  return out;
}

std::optional<std::int64_t> next_schedule_time(std::string_view time_text, const std::vector<std::uint32_t>& weekdays,
                                               std::int64_t base_ms) {
  const std::string text = trim(time_text);
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto hour = parse_decimal_u32(std::string_view(text).substr(0, colon));
  const auto minute = parse_decimal_u32(std::string_view(text).substr(colon + 1));
  if (!hour || !minute || *hour >= 24 || *minute >= 60 || text.size() > 5) return std::nullopt;

  const std::int64_t base_s = base_ms >= 0 ? base_ms / 1000 : -((-base_ms + 999) / 1000);
  const time_t base_t = static_cast<time_t>(base_s);
  tm local{};
  if (localtime_r(&base_t, &local) == nullptr) return std::nullopt;
  const CivilDate start{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  for (int offset = 0; offset <= 7; ++offset) {
    const auto day = add_days(start, offset);
    if (!day) return std::nullopt;
    const auto instant = local_instant(day->first, static_cast<int>(*hour), static_cast<int>(*minute));
    if (!instant) continue;
    if (*instant > std::numeric_limits<std::int64_t>::max() / 1000) return std::nullopt;
    const std::int64_t ms = *instant * 1000;
    if (ms <= base_ms) continue;
    const auto weekday = static_cast<std::uint32_t>(day->second);
    if (weekdays.empty() || std::find(weekdays.begin(), weekdays.end(), weekday) != weekdays.end()) return ms;
  }
  return std::nullopt;
}

std::optional<std::int64_t> item_due_at(const json& item, const json& sent) {
  const json* after = member(item, "after");
  if (!after || !after->is_object()) return std::nullopt;
  const json* kind = member(*after, "kind");
  if (!kind || !kind->is_string()) return std::nullopt;
  const std::string& k = kind->get_ref<const std::string&>();
  if (k == "time") {
    if (already_sent(item, sent)) return std::nullopt;
    return time_member(*after, "at");
  }
  if (k != "schedule") return std::nullopt;
  std::int64_t base = 0;
  if (auto armed = time_member(item, "armedAt")) {
    base = *armed;
  } else if (auto created = time_member(item, "createdAt")) {
    base = *created;
  }
  const std::int64_t last = last_sent_at(sent, item_id_of(item)).value_or(0);
  const json* days = member(*after, "days");
  const auto weekdays = days && days->is_array() ? weekday_set(*days) : std::vector<std::uint32_t>{};
  const json* time = member(*after, "time");
  if (!time || !time->is_string()) return std::nullopt;
  return next_schedule_time(time->get_ref<const std::string&>(), weekdays, std::max(last, base));
}

std::optional<DueEntry> due_item_text(const json& item, const json& sent, std::string_view label) {
  const json* paused = member(item, "paused");
  if (paused && paused->is_boolean() && paused->get<bool>()) return std::nullopt;
  const auto at = item_due_at(item, sent);
  if (!at) return std::nullopt;
  const json* text = member(item, "text");
  return DueEntry{std::string(label), *at, text && text->is_string() ? text->get<std::string>() : std::string()};
}

bool due_now(const json& item, const json& sent, std::int64_t now_ms) {
  if (auto run_now = time_member(item, "runNowAt")) {
    const auto last = last_sent_at(sent, item_id_of(item));
    if (!last || *last < *run_now) return true;
  }
  const auto at = item_due_at(item, sent);
  return at && *at <= now_ms;
}

}  // namespace korvane
