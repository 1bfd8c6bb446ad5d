#include "transcripts/record_skeleton.h"

#include <simdjson.h>

#include <cstring>
#include <memory>

#include "base/json_access.h"

namespace korvane {
namespace {

namespace dom = simdjson::dom;

// Lines nesting deeper are skipped, as by `parse_line`.
constexpr std::size_t kMaxDepth = 512;

// Any value, in full. Later duplicates of a key win, as in the JSON library.
json convert(dom::element value) {
  switch (value.type()) {
    case dom::element_type::OBJECT: {
      json out = json::object();
      for (const dom::key_value_pair field : dom::object(value)) out[std::string(field.key)] = convert(field.value);
      return out;
    }
    case dom::element_type::ARRAY: {
      json out = json::array();
      for (const dom::element item : dom::array(value)) out.push_back(convert(item));
      return out;
    }
    case dom::element_type::STRING: return std::string(std::string_view(value));
    case dom::element_type::INT64: return int64_t(value);
    case dom::element_type::UINT64: return uint64_t(value);
    case dom::element_type::DOUBLE: return double(value);
    case dom::element_type::BOOL: return bool(value);
    case dom::element_type::NULL_VALUE: return nullptr;
  }
  return nullptr;
}

// Converts the members of `value` named in `keep` with `each`; other members
// are dropped. A value that is not an object converts as a whole: the reader
// treats it as "not an object", and it is small in every real transcript.
template <class Each>
json keep_members(dom::element value, std::initializer_list<std::string_view> keep, Each each) {
  if (value.type() != dom::element_type::OBJECT) return convert(value);
  json out = json::object();
  for (const dom::key_value_pair field : dom::object(value)) {
    for (const std::string_view k : keep) {
      if (field.key == k) {
        out[std::string(field.key)] = each(field.key, field.value);
        break;
      }
    }
  }
  return out;
}

json whole(std::string_view, dom::element value) { return convert(value); }

// One element of a tool result's content: only its text is ever read.
json result_part(dom::element value) { return keep_members(value, {"text"}, whole); }

json content_item(dom::element item) {
  if (item.type() != dom::element_type::OBJECT) return convert(item);
  std::string_view type;
  for (const dom::key_value_pair field : dom::object(item)) {
    if (field.key == "type") type = field.value.is_string() ? std::string_view(field.value) : std::string_view();
  }
  if (type == "text" || type == "tool_use") return convert(item);
  if (type == "tool_result") {
    return keep_members(item, {"type", "tool_use_id", "is_error", "content"}, [](std::string_view key, dom::element v) {
      if (key != "content" || v.type() != dom::element_type::ARRAY) return convert(v);
      json parts = json::array();
      for (const dom::element part : dom::array(v)) parts.push_back(result_part(part));
      return parts;
    });
  }
  // Thinking blocks, images and the like: only their kind matters.
  return keep_members(item, {"type"}, whole);
}

json message(dom::element value) {
  return keep_members(value, {"model", "content"}, [](std::string_view key, dom::element v) {
    if (key != "content" || v.type() != dom::element_type::ARRAY) return convert(v);
    json items = json::array();
    for (const dom::element item : dom::array(v)) items.push_back(content_item(item));
    return items;
  });
}

json record(dom::element root) {
  return keep_members(root, {"type", "isSidechain", "isMeta", "timestamp", "origin", "message", "toolUseResult"},
                      [](std::string_view key, dom::element v) -> json {
                        if (key == "message") return message(v);
                        if (key == "toolUseResult") {
                          return keep_members(v, {"task"}, [](std::string_view, dom::element task) {
                            return keep_members(task, {"id"}, whole);
                          });
                        }
                        return convert(v);
                      });
}

struct LineParser {
  LineParser() {
    // The parser refuses deeper lines itself; those get the exact verdict below.
    if (parser.allocate(1 << 16, kMaxDepth) != simdjson::SUCCESS) throw std::bad_alloc();
  }
  dom::parser parser;
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;

  // The line copied into a buffer with the padding the parser reads past its end.
  const char* padded(std::string_view line) {
    if (line.size() + simdjson::SIMDJSON_PADDING > capacity) {
      capacity = std::max<std::size_t>(line.size() + simdjson::SIMDJSON_PADDING, 2 * capacity);
      buffer = std::make_unique<char[]>(capacity);
    }
    std::memcpy(buffer.get(), line.data(), line.size());
    std::memset(buffer.get() + line.size(), 0, simdjson::SIMDJSON_PADDING);
    return buffer.get();
  }
};

}  // namespace

namespace {

json skeleton_of(std::string_view line, const char* padded) {
  thread_local LineParser reader;
  dom::element root;
  if (!padded) padded = reader.padded(line);
  if (reader.parser.parse(padded, line.size(), false).get(root) != simdjson::SUCCESS) {
    // Whatever this parser refuses (numbers beyond 64 bits, say) gets the JSON
    // library's own verdict, so both readings agree on every line.
    return parse_line(line, kMaxDepth);
  }
  return record(root);
}

}  // namespace

const std::size_t transcript_line_padding = simdjson::SIMDJSON_PADDING;

json transcript_record_skeleton(std::string_view line) { return skeleton_of(line, nullptr); }

json transcript_record_skeleton_padded(std::string_view line) { return skeleton_of(line, line.data()); }

}  // namespace korvane
