#include "base/ids.h"

namespace korvane {

bool is_valid_session_id(std::string_view id) {
  return !id.empty() && id.find('/') == std::string_view::npos &&
         id.find("..") == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::expected<void, std::string> check_session_id(std::string_view id) {
  if (!is_valid_session_id(id)) return std::unexpected(std::string("bad session id"));
  return {};
}

}  // namespace korvane
