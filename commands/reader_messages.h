#pragma once
// The JSON reader's own failure sentences, worded as serde words them, so an
// argument error reads the same whichever command or record produced it.
#include <string>
#include <string_view>

#include "base/json.h"

namespace korvane {

// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value(const json& found, std::string_view expected);
// "invalid length <n>, expected <expected>"
std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `<field>`"
std::string missing_field(std::string_view field);
// "unknown variant `<found>`, expected one of `a`, `b`, ..." (expected: the variant names)
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> expected);

}  // namespace korvane
