#pragma once
// Reading one argument of a page command from the invocation's payload.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "commands/invocation.h"
#include "commands/records.h"

namespace korvane {

// The declared type of an argument. The `kOpt…` types read a missing member or
// null as no value; every other type requires the member.
enum class ArgType {
  kText,           // a string
  kOptText,        // a string, or no value
  kTextList,       // an array of strings
  kU16,            // an integer 0..65535
  kU32,            // an integer 0..4294967295
  kU64,            // a non-negative integer
  kUsize,          // a non-negative integer (the machine word, 64 bits)
  kOptU64,         // a non-negative integer, or no value
  kOptF64,         // any number (integers converted), or no value
  kJson,           // any JSON value, null included, passed on unchanged
  kMenuSpecList,   // an array of `MenuSpec`
  kSettingsPatch,  // an object (or the six-element array form), checked by Underway
  kEvent,          // an object tagged by "kind", checked by the star prompt
  kOptStartFrom,   // a `StartFrom`, or no value
  kOptNamePairs,   // an array of [name, value] string pairs, or no value
};

bool is_optional(ArgType type);

// One argument read: the command, the argument's key, and the invocation.
struct ArgItem {
  std::string_view command;
  std::string_view key;
  const Invocation& invocation;
};

// A read argument. std::monostate is "no value" of an optional type; integers of
// every width are kept as u64; SettingsPatch and Event stay JSON.
using ArgValue = std::variant<std::monostate, std::string, std::vector<std::string>, std::uint64_t,
                              double, json, std::vector<MenuSpec>, StartFrom, NamePairs>;

// The value, or the whole error sentence of a failed read:
// "invalid args `<key>` for command `<command>`: <reason>".
std::expected<ArgValue, std::string> read_arg(const ArgItem& item, ArgType type);

}  // namespace korvane
