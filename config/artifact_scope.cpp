#include "config/artifact_scope.h"

namespace korvane {

std::expected<std::string, std::string> percent_decode_path(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::unexpected("bad escape");
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::unexpected("bad escape");
    out += c;
    i += 2;
  }
  return out;
}

}  // namespace korvane
