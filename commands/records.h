#pragma once
// Records that page commands take as arguments, with their strict JSON readers.
// Each reader answers the record or the JSON reader's failure sentence.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/start_from.h"
#include "base/json.h"

namespace korvane {

// One item of a popup menu as the page sends it: {"separator": true} for a
// separator, else {id, text, enabled, accelerator}. Every field may be absent or
// null; members that are not fields are ignored.
struct MenuSpec {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<std::string> accelerator;
  std::optional<bool> separator;

  bool operator==(const MenuSpec&) const = default;
};

// Where a new agent starts from (the record is the agents duty's).
std::string_view start_from_kind_name(StartFrom::Kind kind);

// A terminal's extra environment: [[name, value], ...].
using NamePairs = std::vector<std::pair<std::string, std::string>>;

std::expected<std::vector<MenuSpec>, std::string> read_menu_specs(const json& value);
std::expected<StartFrom, std::string> read_start_from(const json& value);
std::expected<NamePairs, std::string> read_name_pairs(const json& value);

}  // namespace korvane
