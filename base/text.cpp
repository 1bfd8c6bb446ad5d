#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace korvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Whether none of the eight bytes at `p` has its high bit set.
bool ascii_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080u) == 0;
}

// Length of the valid UTF-8 sequence at `pos`, or 0 with `bad` set to the length
// of the maximal invalid subpart (at least 1) that starts there.
std::size_t valid_sequence(std::string_view s, std::size_t pos, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    const std::size_t at = pos + i;
    const unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (at >= s.size() || byte(at) < min || byte(at) > max) {
      bad = i;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0, bad = 0;
  while (pos < bytes.size()) {
    // Eight bytes at a time while they are plain ASCII, as most text is.
    while (pos + 8 <= bytes.size() && ascii_word(bytes.data() + pos)) pos += 8;
    if (pos == bytes.size()) break;
    const std::size_t n = valid_sequence(bytes, pos, bad);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0, bad = 0;
  while (pos < bytes.size()) {
    const std::size_t n = valid_sequence(bytes, pos, bad);
    if (n == 0) {
      append_utf8(out, kReplacement);
      pos += bad;
    } else {
      out.append(bytes.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t next_char(std::string_view text, std::size_t& pos) {
  std::size_t bad = 0;
  const std::size_t n = valid_sequence(text, pos, bad);
  if (n == 0) {
    // Not valid UTF-8 after all: yield one replacement per invalid subpart.
    pos += bad;
    return kReplacement;
  }
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
  char32_t c;
  switch (n) {
    case 1:
      c = b(0);
      break;
    case 2:
      c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      break;
    case 3:
      c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      break;
    default:
      c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
      break;
  }
  pos += n;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_char(text, next))) break;
    pos = next;
  }
  return std::string(text.substr(pos));
}

std::string trim_end(std::string_view text) {
  // Most text ends in ASCII: an ASCII byte is always a character of its own, so
  // the end can be read backwards until the first byte that is not ASCII.
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) < 0x80) {
    if (!is_white_space(static_cast<unsigned char>(text[end - 1]))) return std::string(text.substr(0, end));
    --end;
  }
  if (end == 0) return std::string();
  // Walks forward so multi-byte characters are read whole; remembers where the
  // last non-white-space character ended.
  std::size_t pos = 0, keep = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (!is_white_space(c)) keep = pos;
  }
  return std::string(text.substr(0, keep));
}

std::string trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) next_char(text, pos);
  return n;
}

std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) next_char(text, pos);
  return std::string(text.substr(0, pos));
}

std::string clip_text(std::string_view text, std::size_t max) {
  std::string joined;
  std::size_t pos = 0, word_start = 0;
  bool in_word = false;
  auto flush = [&](std::size_t end) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(text.substr(word_start, end - word_start));
  };
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool space = is_white_space(next_char(text, pos));
    if (space && in_word) flush(at);
    if (!space && !in_word) word_start = at;
    in_word = !space;
  }
  if (in_word) flush(text.size());
  if (char_count(joined) <= max) return joined;
  if (max == 0) return {};
  std::string clipped = trim_end(take_chars(joined, max - 1));
  clipped += "\u2026";
  return clipped;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string shell_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + '\'';
}

std::string shell_quote(std::string_view word) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./=:@%+,").find(c) != std::string_view::npos;
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return std::string(word);
  return shell_single_quote(word);
}

}  // namespace korvane
