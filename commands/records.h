#pragma once
// Records that page commands take as arguments, with their strict JSON readers.
// Each reader answers the record or the JSON reader's failure sentence.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_records.h"
#include "base/json.h"

namespace korvane {

// Where a new agent starts from (the record is the agents duty's).
std::string_view start_from_kind_name(StartFrom::Kind kind);

std::expected<std::vector<MenuSpec>, std::string> read_menu_specs(const json& value);
std::expected<StartFrom, std::string> read_start_from(const json& value);
std::expected<NamePairs, std::string> read_name_pairs(const json& value);

}  // namespace korvane
