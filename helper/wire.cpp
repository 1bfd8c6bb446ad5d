#include "helper/wire.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace helper {
namespace {

// Decodes the code point starting at text[i]; returns its length, or 0 when
// the bytes there are not a well-formed UTF-8 sequence.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_unicode_space(char32_t cp) {
  static constexpr std::array<char32_t, 10> kOther = {0x85,   0xA0,   0x1680, 0x2028, 0x2029,
                                                      0x202F, 0x205F, 0x3000, 0x20,   0x0B};
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x2000 && cp <= 0x200A) ||
         std::find(kOther.begin(), kOther.end(), cp) != kOther.end();
}

// A member counts only when it is a JSON integer written without sign,
// fraction or exponent; anything else leaves the default.
std::uint64_t usable_or(const nlohmann::json& obj, const char* key, std::uint64_t fallback, std::uint64_t lo,
                        std::uint64_t hi) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return fallback;
  return std::clamp(it->get<std::uint64_t>(), lo, hi);
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = decode(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  char32_t cp;
  while (!text.empty()) {
    const std::size_t n = decode(text, 0, cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t n = decode(text, start, cp);
    if (n == 0 || start + n != text.size() || !is_unicode_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::optional<Request> parse_request(std::string_view line) {
  const auto value = nlohmann::json::parse(trim_unicode_space(line), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto op = value.find("op");
  if (op == value.end() || !op->is_string()) return std::nullopt;
  const auto& name = op->get_ref<const std::string&>();
  Request req;
  if (name == "hold") {
    req.op = Op::hold;
    req.ttl = static_cast<std::uint32_t>(usable_or(value, "ttl", 120, 15, 600));
    req.battery_floor = static_cast<std::uint8_t>(usable_or(value, "batteryFloor", 20, 5, 90));
  } else if (name == "release") {
    req.op = Op::release;
  } else if (name == "status") {
    req.op = Op::status;
  } else if (name == "exit") {
    req.op = Op::exit;
  } else {
    return std::nullopt;
  }
  return req;
}

std::string status_reply(const Status& s) {
  // nlohmann's default object keeps its members sorted by name.
  nlohmann::json reply = {
      {"batteryFloor", s.battery_floor},
      {"ended", s.ended ? nlohmann::json(*s.ended) : nlohmann::json(nullptr)},
      {"held", s.held},
      {"leaseSeconds", s.lease_seconds},
      {"ok", true},
      {"sleepDisabled", s.sleep_disabled},
      {"version", kProtocolVersion},
  };
  return reply.dump() + "\n";
}

std::string error_reply(std::string_view reason) {
  return nlohmann::json{{"error", reason}, {"ok", false}}.dump() + "\n";
}

}  // namespace helper
