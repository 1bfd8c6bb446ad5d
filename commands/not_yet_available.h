#pragma once
// Commands whose bodies are still to come.
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// The names, in alphabetical order. No name here has a bound body.
std::span<const std::string_view> not_yet_available();

// "<name> is not available yet": the answer of a command without a body.
std::string not_available_text(std::string_view name);

}  // namespace korvane
