#pragma once
// JSON conventions of the core (nlohmann):
// - `json` keeps object keys sorted in byte order (maps and generic values);
// - `ordered_json` keeps insertion order (records written member by member);
// - every dump uses error_handler_t::replace, so invalid UTF-8 never throws.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvane {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Two-space indented, no final newline.
std::string dump_pretty(const json& value);
std::string dump_pretty(const ordered_json& value);
// No white space.
std::string dump_compact(const json& value);
std::string dump_compact(const ordered_json& value);

// The strict record reader: one JSON document (surrounding white space allowed),
// duplicate keys and trailing text rejected, integers kept apart from floats
// (`5.0` stays a float). The error is a sentence naming the fault.
std::expected<json, std::string> parse_strict(std::string_view text);
std::expected<ordered_json, std::string> parse_strict_ordered(std::string_view text);

// The one tolerant reader of JSON files: the whole file as UTF-8 text parsed as one
// document. None when missing, unreadable, not valid UTF-8, or not parseable.
std::optional<json> read_json_file(const std::filesystem::path& path);

// Serde-style description of a JSON value's kind for error texts, e.g.
// "integer `-1`", "floating point `1.5`", "string \"x\"", "boolean `true`", "null",
// "sequence", "map".
std::string describe_json_value(const json& value);

}  // namespace korvane
