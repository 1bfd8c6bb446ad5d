#pragma once
// Reading one argument of a page command from the invocation's payload.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/command.h"
#include "base/invocation.h"
#include "base/json.h"

namespace korvane {

// One argument read: the command, the argument's key, and the invocation.
struct ArgItem {
  std::string_view command;
  std::string_view key;
  const Invocation& invocation;
};

// The value, or the whole error sentence of a failed read:
// "invalid args `<key>` for command `<command>`: <reason>".
std::expected<ArgValue, std::string> read_arg(const ArgItem& item, ArgType type);

}  // namespace korvane
