#include "agents/utf8_carry.h"

#include <utility>

#include "base/text.h"

namespace korvane {
namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

Utf8Fault first_utf8_fault(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (in(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, lo = 0xA0;
    } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
      length = 3;
    } else if (lead == 0xED) {
      length = 3, hi = 0x9F;
    } else if (lead == 0xF0) {
      length = 4, lo = 0x90;
    } else if (in(lead, 0xF1, 0xF3)) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4, hi = 0x8F;
    } else {
      return {i, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= n) return {i, true};
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      const bool ok = k == 1 ? in(c, lo, hi) : in(c, 0x80, 0xBF);
      if (!ok) return {i, false};
    }
    i += length;
  }
  return {};
}

std::string Utf8Carry::feed(std::string_view bytes) {
  pending_.append(bytes);
  const Utf8Fault fault = first_utf8_fault(pending_);
  // The usual case, valid text throughout, goes out as it came, without a copy.
  if (fault.position == std::string_view::npos) return std::exchange(pending_, std::string());
  std::size_t take = pending_.size();
  if (fault.position != std::string_view::npos && fault.incomplete_at_end) take = fault.position;
  std::string text = lossy_utf8(std::string_view(pending_).substr(0, take));
  pending_.erase(0, take);
  return text;
}

}  // namespace korvane
