#pragma once
// Validation of ids that become part of a path.
#include <expected>
#include <string>
#include <string_view>

namespace korvane {

// Refuses the empty id, and ids holding '/', "..", or NUL, with "bad session id".
std::expected<void, std::string> check_session_id(std::string_view id);
bool is_valid_session_id(std::string_view id);

}  // namespace korvane
