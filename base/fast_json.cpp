#include "base/fast_json.h"

#include <cstdint>
#include <string>

namespace korvane {

namespace dom = simdjson::dom;

json to_json(dom::element value) {
  switch (value.type()) {
    case dom::element_type::OBJECT: {
      json out = json::object();
      for (const dom::key_value_pair field : dom::object(value)) out[std::string(field.key)] = to_json(field.value);
      return out;
    }
    case dom::element_type::ARRAY: {
      json out = json::array();
      for (const dom::element item : dom::array(value)) out.push_back(to_json(item));
      return out;
    }
    case dom::element_type::STRING:
      return std::string(std::string_view(value));
    case dom::element_type::INT64: {
      const auto number = int64_t(value);
      if (number >= 0) return static_cast<uint64_t>(number);
      return number;
    }
    case dom::element_type::UINT64:
      return uint64_t(value);
    case dom::element_type::DOUBLE:
      return double(value);
    case dom::element_type::BOOL:
      return bool(value);
    case dom::element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

namespace {

// Whether the text may hold the number -0 (a "-0" not followed by more of a
// number; one inside a string counts too). The fast reader gives it as the
// integer 0, the library as a signed integer, not an unsigned one.
bool may_hold_negative_zero(std::string_view text) {
  for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

}  // namespace

json parse_json_fast(std::string_view text) {
  if (!json_nesting_within(text)) return json(json::value_t::discarded);
  if (may_hold_negative_zero(text)) return parse_json(text);
  thread_local dom::parser parser;
  dom::element root;
  // The text is copied into the parser's own padded buffer.
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return parse_json(text);
  return to_json(root);
}

}  // namespace korvane
