#include "commands/reader_messages.h"

#include <fmt/format.h>

namespace korvane {

std::string invalid_type(const json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string invalid_value(const json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(found), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> expected) {
  std::string text = fmt::format("unknown variant `{}`, expected ", found);
  if (expected.size() == 0) return text + "no variants";
  if (expected.size() == 1) return text + fmt::format("`{}`", *expected.begin());
  if (expected.size() == 2) return text + fmt::format("`{}` or `{}`", *expected.begin(), *(expected.begin() + 1));
  text += "one of ";
  bool first = true;
  for (std::string_view name : expected) {
    if (!first) text += ", ";
    text += fmt::format("`{}`", name);
    first = false;
  }
  return text;
}

}  // namespace korvane
