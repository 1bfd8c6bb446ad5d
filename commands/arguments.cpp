#include "commands/arguments.h"

#include <fmt/format.h>

#include <limits>

#include "commands/reader_messages.h"
#include "commands/records.h"

namespace korvane {
namespace {

using Read = std::expected<ArgValue, std::string>;

std::expected<std::uint64_t, std::string> read_unsigned(const json& value, std::uint64_t max, std::string_view name) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > max) return std::unexpected(invalid_value(value, name));
    return n;
  }
  if (value.is_number_integer()) {  // values built in code may be signed yet positive
    auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return std::unexpected(invalid_value(value, name));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type(value, name));
}

Read read_text(const json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Read read_text_list(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  list.reserve(value.size());
  for (const json& element : value) {
    if (!element.is_string()) return std::unexpected(invalid_type(element, "a string"));
    list.push_back(element.get<std::string>());
  }
  return list;
}

Read read_number(const json& value, std::uint64_t max, std::string_view name) {
  auto n = read_unsigned(value, max, name);
  if (!n) return std::unexpected(n.error());
  return *n;
}

template <class T>
Read from(std::expected<T, std::string>&& read) {
  if (!read) return std::unexpected(std::move(read.error()));
  return ArgValue(std::move(*read));
}

// Converts a present member (step 4). Null reaches here only for types that do
// not read it as no value.
Read convert(const json& value, ArgType type) {
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  switch (type) {
    case ArgType::kText:
    case ArgType::kOptText:
      return read_text(value);
    case ArgType::kTextList:
      return read_text_list(value);
    case ArgType::kU16:
      return read_number(value, std::numeric_limits<std::uint16_t>::max(), "u16");
    case ArgType::kU32:
      return read_number(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    case ArgType::kU64:
    case ArgType::kOptU64:
      return read_number(value, u64_max, "u64");
    case ArgType::kUsize:
      return read_number(value, u64_max, "usize");
    case ArgType::kOptF64:
      if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
      return value.get<double>();
    case ArgType::kJson:
      return value;
    case ArgType::kMenuSpecList:
      return from(read_menu_specs(value));
    case ArgType::kSettingsPatch:
      if (!value.is_object() && !value.is_array()) {
        return std::unexpected(invalid_type(value, "struct SettingsPatch"));
      }
      return value;
    case ArgType::kEvent:
      if (!value.is_object()) return std::unexpected(invalid_type(value, "internally tagged enum Event"));
      return value;
    case ArgType::kOptStartFrom:
      return from(read_start_from(value));
    case ArgType::kOptNamePairs:
      return from(read_name_pairs(value));
  }
  return std::unexpected(std::string("unknown argument type"));
}

}  // namespace

std::expected<ArgValue, std::string> read_arg(const ArgItem& item, ArgType type) {
  auto fail = [&](const std::string& reason) {
    return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", item.key, item.command, reason));
  };
  if (item.key.empty()) {
    return fail(fmt::format("command {} has an argument with no name with a non-optional value", item.command));
  }
  if (item.invocation.bytes_payload) {
    return fail(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                            item.command, item.key));
  }
  const json& payload = item.invocation.payload;
  const json* member = nullptr;
  if (payload.is_object()) {
    auto found = payload.find(item.key);
    if (found != payload.end()) member = &*found;
  }
  if (member == nullptr) {
    if (is_optional(type)) return std::monostate{};
    return fail(fmt::format("command {} missing required key {}", item.command, item.key));
  }
  if (member->is_null() && is_optional(type)) return std::monostate{};
  auto value = convert(*member, type);
  if (!value) return fail(value.error());
  return value;
}

}  // namespace korvane
