#pragma once
// JSON conventions of the core (nlohmann):
// - `json` keeps object keys sorted in byte order (maps and generic values);
// - `ordered_json` keeps insertion order (records written member by member);
// - every dump uses error_handler_t::replace, so invalid UTF-8 never throws.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvane {

// Every JSON text the program reads from outside nests at most this deep: deeper
// documents are refused, which bounds the recursion of every later dump and walk.
inline constexpr std::size_t kMaxJsonDepth = 512;

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Two-space indented, no final newline.
std::string dump_pretty(const json& value);
std::string dump_pretty(const ordered_json& value);
// The pretty text when it holds at most `limit` bytes; none otherwise (writing
// stops at the limit, so a value whose text would be huge costs no more).
std::optional<std::string> dump_pretty_within(const json& value, std::size_t limit);
// The most a saved page state may hold, and the refusal of a larger one.
inline constexpr std::size_t kPageStateLimit = std::size_t{4} << 20;
inline constexpr const char* kPageStateTooLarge = "The page state is larger than 4 MiB; it was not saved.";
// No white space.
std::string dump_compact(const json& value);
std::string dump_compact(const ordered_json& value);
// The same text appended to `out`.
void append_compact(std::string& out, const json& value);
void append_compact(std::string& out, const ordered_json& value);
// Appends `text`, which must be valid UTF-8, as a JSON string: the same bytes
// dump_compact writes for it, without building a value first (for large texts
// sent often, such as terminal output).
void append_json_string(std::string& out, std::string_view text);
// The JSON escape of one byte that a string cannot hold as it stands ('"', '\\' or
// a control character), as the JSON library writes it.
void append_escaped_byte(std::string& out, unsigned char c);

// The strict record reader: one JSON document (surrounding white space allowed),
// duplicate keys and trailing text rejected, integers kept apart from floats
// (`5.0` stays a float). The error is a sentence naming the fault.
std::expected<json, std::string> parse_strict(std::string_view text);
std::expected<ordered_json, std::string> parse_strict_ordered(std::string_view text);

// Whether the arrays and objects of a JSON text nest at most `max_depth` deep
// (a byte scan that skips strings; it does not check the text is JSON).
bool json_nesting_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The tolerant parse of outside text: one document, duplicate keys allowed (the
// last wins). A discarded value when it is not JSON or nests deeper than
// kMaxJsonDepth.
json parse_json(std::string_view text);

// The one tolerant reader of JSON files: the whole file as UTF-8 text parsed as one
// document. None when missing, not a regular file, larger than kRecordReadLimit,
// unreadable, not valid UTF-8, not parseable, or nested deeper than kMaxJsonDepth.
std::optional<json> read_json_file(const std::filesystem::path& path);
// The same for a file a folder scan finds: `name` in the open folder `folder`,
// read only when it is a regular file of that folder with no other name. A link
// (to a file elsewhere, a FIFO, a device) or a second name of a file elsewhere is
// refused. `status`, when given, receives the status of the file read.
std::optional<json> read_json_in(int folder, const char* name, struct stat* status = nullptr);

// Serde-style description of a JSON value's kind for error texts, e.g.
// "integer `-1`", "floating point `1.5`", "string \"x\"", "boolean `true`", "null",
// "sequence", "map".
std::string describe_json_value(const json& value);

}  // namespace korvane
