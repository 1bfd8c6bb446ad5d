#include "base/ids.h"

#include <algorithm>

namespace korvane {

bool is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes || id.front() == '-' || id.front() == '.') return false;
  if (id.ends_with(".sent")) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_valid_session_id(std::string_view id) { return is_valid_id(id); }

std::expected<void, std::string> check_session_id(std::string_view id) {
  if (!is_valid_id(id)) return std::unexpected(std::string("bad session id"));
  return {};
}

}  // namespace korvane
