#pragma once
// Tolerant access to members of outside JSON (transcript lines, records): a member
// that is missing or of another kind reads as none, never as an error.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json.h"

namespace korvane {

// The member `key` of an object; none when `value` is not an object or lacks it.
inline const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The value at a chain of object members ("/origin/kind" is {"origin", "kind"}).
inline const json* member_at(const json& value, std::initializer_list<const char*> keys) {
  const json* at = &value;
  for (const char* key : keys) {
    at = member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

// A member that is a string; none for anything else.
inline const std::string* string_member(const json& value, const char* key) {
  const json* m = member(value, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

inline std::string member_or_empty(const json& value, const char* key) {
  const std::string* m = string_member(value, key);
  return m ? *m : std::string();
}

// True only for a member that is the boolean true.
inline bool is_true(const json& value, const char* key) {
  const json* m = member(value, key);
  return m && m->is_boolean() && m->get<bool>();
}

// Parses one line of outside JSON; a discarded value when it is not JSON or nests
// deeper than `max_depth` (skipped unparsed: copying, comparing and writing a
// parsed value recurse once per level and could exhaust the stack).
inline json parse_line(std::string_view line, std::size_t max_depth = kMaxJsonDepth) {
  if (!json_nesting_within(line, max_depth)) return json(json::value_t::discarded);
  return json::parse(line, nullptr, /*allow_exceptions=*/false);
}

}  // namespace korvane
