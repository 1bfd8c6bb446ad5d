// The daemon's side of its one-line JSON protocol: decoding a request line and
// encoding the two replies. Pure functions, so they can be table-tested.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace helper {

enum class Op { hold, release, status, exit };

struct Request {
  Op op = Op::status;
  std::uint32_t ttl = 120;          // seconds, 15..600
  std::uint8_t battery_floor = 20;  // percent, 5..90
};

// The lease state a status reply reports.
struct Status {
  std::uint8_t battery_floor = 20;
  std::optional<std::string> ended;  // "expired" or "battery"
  bool held = false;
  std::int64_t lease_seconds = 0;
  bool sleep_disabled = false;
};

inline constexpr int kProtocolVersion = 1;

bool valid_utf8(std::string_view bytes);

// Removes Unicode white space (line feeds included) at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// Decodes one request line (already checked to be UTF-8). Nullopt means the
// line names no known operation: the caller answers "unknown op".
std::optional<Request> parse_request(std::string_view line);

// Compact JSON, members in the byte order of their names, ended by "\n".
std::string status_reply(const Status& status);
std::string error_reply(std::string_view reason);

}  // namespace helper
