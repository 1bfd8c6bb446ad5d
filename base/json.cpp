#include "base/json.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "base/fast_json.h"
#include "base/file_io.h"
#include "base/text.h"

namespace korvane {
namespace {

template <class Json>
std::string dump_with(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Builds the document through nlohmann's own DOM builder while remembering the
// keys of every open object, so a repeated key fails the parse at any depth.
template <class Json>
class StrictSax {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit StrictSax(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (!keys_.back().insert(k).second) {
      error_ = fmt::format("duplicate key \"{}\"", k);
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      if (const auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    }
    error_ = what;
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    error_ = fmt::format("nesting deeper than {} levels", kMaxJsonDepth);
    return false;
  }
  std::size_t depth_ = 0;
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::vector<std::set<string_t>> keys_;
  std::string error_;
};

template <class Json>
std::expected<Json, std::string> parse_strict_as(std::string_view text) {
  Json root;
  StrictSax<Json> sax(root);
  const bool ok = Json::sax_parse(text, &sax, Json::input_format_t::json, /*strict=*/true);
  if (!ok) {
    return std::unexpected(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  }
  return root;
}

// Rust's shortest round-trip float text as serde_json prints it in error texts
// ("1.0", "1.5", "1e20", "1.2345e-7", "0.0001").
std::string float_text(double value) {
  char buffer[64];
  const auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(res.ptr - buffer));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  if (digits == "0") return out + "0.0";
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // position of the decimal point
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk)) + "." + digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

// Rust's Debug form of a string: quoted, with quotes, backslashes and control
// characters escaped.
std::string debug_string(const std::string& value) {
  std::string out = "\"";
  const std::string text = lossy_utf8(value);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.append(text, start, pos - start);
        }
    }
  }
  out += "\"";
  return out;
}

// Collects the text and stops the writer once it passes its limit.
class CappedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  struct Full {};
  CappedOutput(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    if (out_.size() + length > limit_) throw Full{};
    out_.append(s, length);
  }

 private:
  std::string& out_;
  std::size_t limit_;
};

}  // namespace

std::optional<std::string> dump_pretty_within(const json& value, std::size_t limit) {
  std::string out;
  try {
    nlohmann::detail::serializer<json> writer(std::make_shared<CappedOutput>(out, limit), ' ',
                                              json::error_handler_t::replace);
    writer.dump(value, true, false, 2);
  } catch (const CappedOutput::Full&) {
    return std::nullopt;
  }
  return out;
}

std::string dump_pretty(const json& value) { return dump_with(value, 2); }
std::string dump_pretty(const ordered_json& value) { return dump_with(value, 2); }
namespace {

// Whether any of the eight bytes at `p` is a control character, '"' or '\\'.
bool needs_escape(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return (((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHigh;
}

}  // namespace

void append_escaped_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
  }
}

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none of them needs escaping: most text has few.
    while (i + 8 <= text.size() && !needs_escape(text.data() + i)) i += 8;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    append_escaped_byte(out, c);
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

namespace {

// A string as nlohmann writes it; text that is not UTF-8 is left to nlohmann,
// which replaces what is broken.
template <class Json>
void append_string(std::string& out, const std::string& text) {
  if (is_valid_utf8(text)) {
    append_json_string(out, text);
  } else {
    out += dump_with(Json(text), -1);
  }
}

// nlohmann's compact text, written straight into `out`: its serializer is
// built afresh for every dump, which costs more than a small reply's writing.
// Floating-point numbers keep nlohmann's own form.
template <class Json>
void append_compact_as(std::string& out, const Json& value) {
  using nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::null:
      out += "null";
      return;
    case value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
    case value_t::number_unsigned: {
      char digits[24];
      const auto end = value.is_number_unsigned()
                           ? std::to_chars(digits, digits + sizeof digits, value.template get<std::uint64_t>()).ptr
                           : std::to_chars(digits, digits + sizeof digits, value.template get<std::int64_t>()).ptr;
      out.append(digits, end);
      return;
    }
    case value_t::string:
      append_string<Json>(out, value.template get_ref<const std::string&>());
      return;
    case value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_string<Json>(out, it.key());
        out += ':';
        append_compact_as(out, it.value());
      }
      out += '}';
      return;
    }
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_compact_as(out, item);
      }
      out += ']';
      return;
    }
    default:
      out += dump_with(value, -1);
  }
}

}  // namespace

void append_compact(std::string& out, const json& value) { append_compact_as(out, value); }
void append_compact(std::string& out, const ordered_json& value) { append_compact_as(out, value); }

std::string dump_compact(const json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}
std::string dump_compact(const ordered_json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

std::expected<json, std::string> parse_strict(std::string_view text) { return parse_strict_as<json>(text); }

std::expected<ordered_json, std::string> parse_strict_ordered(std::string_view text) {
  return parse_strict_as<ordered_json>(text);
}

bool json_nesting_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

json parse_json(std::string_view text) {
  if (!json_nesting_within(text)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::optional<json> read_json_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kRecordReadLimit);
  if (!text && text.error() == too_large_text(kRecordReadLimit)) {
    std::error_code ec;
    log_skipped_file(path.string(), std::filesystem::file_size(path, ec), text.error());
  }
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  json value = parse_json(*text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<json> read_json_in(int folder, const char* name, struct stat* status) {
  UniqueFd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kRecordReadLimit) {
    std::string where = name;
    if (auto folder_path = real_path("/proc/self/fd/" + std::to_string(folder))) where = *folder_path + "/" + name;
    log_skipped_file(where, static_cast<std::uint64_t>(st.st_size), too_large_text(kRecordReadLimit));
    return std::nullopt;
  }
  // The size is known: one read takes the file whole (a short read of a regular
  // file is its end), a second only when it grew meanwhile.
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  ssize_t got;
  do {
    got = ::read(fd.get(), text.data(), text.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  const bool grew = static_cast<std::size_t>(got) == text.size();
  text.resize(static_cast<std::size_t>(got));
  if (grew && read_to_end(fd.get(), text, kRecordReadLimit) != 0) return std::nullopt;
  if (text.size() > kRecordReadLimit || !is_valid_utf8(text)) return std::nullopt;
  json value = parse_json_fast(text);
  if (value.is_discarded()) return std::nullopt;
  if (status) *status = st;
  return value;
}

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case json::value_t::string:
      return "string " + debug_string(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "null";
}

}  // namespace korvane
