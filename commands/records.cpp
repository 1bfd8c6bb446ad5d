#include "commands/records.h"

#include "commands/reader_messages.h"

namespace korvane {
namespace {

// An optional string or boolean field: null counts as absent.
std::expected<std::optional<std::string>, std::string> optional_string(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::optional<bool>, std::string> optional_bool(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<MenuSpec, std::string> read_menu_spec(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct MenuSpec"));
  MenuSpec entry;
  // Members are examined in the object's own order, as the reader meets them.
  for (const auto& [key, member] : value.items()) {
    std::optional<std::string> error;
    auto take_string = [&](std::optional<std::string>& field) {
      auto read = optional_string(member);
      if (read)
        field = std::move(*read);
      else
        error = read.error();
    };
    auto take_bool = [&](std::optional<bool>& field) {
      auto read = optional_bool(member);
      if (read)
        field = *read;
      else
        error = read.error();
    };
    if (key == "id")
      take_string(entry.id);
    else if (key == "text")
      take_string(entry.text);
    else if (key == "enabled")
      take_bool(entry.enabled);
    else if (key == "accelerator")
      take_string(entry.accelerator);
    else if (key == "separator")
      take_bool(entry.separator);
    if (error) return std::unexpected(std::move(*error));
  }
  return entry;
}

}  // namespace

std::string_view start_from_kind_name(StartFrom::Kind kind) {
  switch (kind) {
    case StartFrom::Kind::branch:
      return "branch";
    case StartFrom::Kind::pr:
      return "pr";
    case StartFrom::Kind::issue:
      return "issue";
  }
  return "branch";
}

std::expected<std::vector<MenuSpec>, std::string> read_menu_specs(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<MenuSpec> items;
  items.reserve(value.size());
  for (const json& element : value) {
    auto item = read_menu_spec(element);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

std::expected<StartFrom, std::string> read_start_from(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct StartFrom"));
  StartFrom start;
  bool have_kind = false;
  bool have_value = false;
  // Faulty members are reported in the object's order; missing ones afterwards,
  // in declaration order.
  for (const auto& [key, member] : value.items()) {
    if (key == "kind") {
      if (!member.is_string()) return std::unexpected(invalid_type(member, "variant identifier"));
      const auto& name = member.get_ref<const std::string&>();
      if (name == "branch")
        start.kind = StartFrom::Kind::branch;
      else if (name == "pr")
        start.kind = StartFrom::Kind::pr;
      else if (name == "issue")
        start.kind = StartFrom::Kind::issue;
      else
        return std::unexpected(unknown_variant(name, {"branch", "pr", "issue"}));
      have_kind = true;
    } else if (key == "value") {
      if (!member.is_string()) return std::unexpected(invalid_type(member, "a string"));
      start.value = member.get<std::string>();
      have_value = true;
    }
  }
  if (!have_kind) return std::unexpected(missing_field("kind"));
  if (!have_value) return std::unexpected(missing_field("value"));
  return start;
}

std::expected<NamePairs, std::string> read_name_pairs(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  NamePairs pairs;
  pairs.reserve(value.size());
  for (const json& element : value) {
    if (!element.is_array()) return std::unexpected(invalid_type(element, "a tuple of size 2"));
    for (std::size_t i = 0; i < element.size() && i < 2; ++i) {
      if (!element[i].is_string()) return std::unexpected(invalid_type(element[i], "a string"));
    }
    if (element.size() < 2) return std::unexpected(invalid_length(element.size(), "a tuple of size 2"));
    if (element.size() > 2) return std::unexpected(invalid_length(element.size(), "fewer elements in array"));
    pairs.emplace_back(element[0].get<std::string>(), element[1].get<std::string>());
  }
  return pairs;
}

}  // namespace korvane
