#pragma once
// The one validator of ids that become part of a file name: session, artifact,
// request and queue ids.
#include <expected>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr std::size_t kMaxIdBytes = 128;

// Letters, digits, '-' and '_', at most 128 bytes, not starting with '-'. As every
// session id also names a queue file, none ends in ".sent" (which no id of these
// characters can), so `<id>.json` never names another session's sent log.
bool is_valid_id(std::string_view id);

// The same test, refused with "bad session id".
std::expected<void, std::string> check_session_id(std::string_view id);
bool is_valid_session_id(std::string_view id);

}  // namespace korvane
