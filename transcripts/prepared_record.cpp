#include "transcripts/prepared_record.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/fast_json.h"
#include "base/json_access.h"
#include "base/text.h"
#include "transcripts/reader.h"
#include "transcripts/tasks.h"
#include "transcripts/tool_label.h"
#include "transcripts/value_view.h"

namespace korvane {
namespace {

namespace dom = simdjson::dom;

constexpr std::size_t kToolTextLimit = 700;
// Lines nesting deeper are skipped, as by `parse_line`.
constexpr std::size_t kMaxDepth = 512;

// A value of the fast parser's document, read in place (see value_view.h).
class DomView {
 public:
  explicit DomView(dom::element value) : value_(value) {}
  bool is_object() const { return value_.type() == dom::element_type::OBJECT; }
  bool is_array() const { return value_.type() == dom::element_type::ARRAY; }
  bool is_string() const { return value_.type() == dom::element_type::STRING; }
  bool is_true() const { return value_.type() == dom::element_type::BOOL && bool(value_); }
  std::string_view str() const { return std::string_view(value_); }
  std::optional<DomView> member(std::string_view key) const {
    if (!is_object()) return std::nullopt;
    std::optional<DomView> found;
    for (const dom::key_value_pair field : dom::object(value_)) {
      if (field.key == key) found = DomView(field.value);
    }
    return found;
  }
  template <std::size_t N>
  std::array<std::optional<DomView>, N> members(const std::array<std::string_view, N>& keys) const {
    std::array<std::optional<DomView>, N> found;
    if (!is_object()) return found;
    for (const dom::key_value_pair field : dom::object(value_)) {
      for (std::size_t i = 0; i < N; ++i) {
        if (field.key == keys[i]) {
          found[i] = DomView(field.value);
          break;
        }
      }
    }
    return found;
  }
  template <class F>
  bool each(F&& f) const {
    for (const dom::element item : dom::array(value_)) {
      if (!f(DomView(item))) return false;
    }
    return true;
  }
  template <class F>
  bool each_member(F&& f) const {
    std::vector<std::pair<std::string_view, dom::element>> members;
    for (const dom::key_value_pair field : dom::object(value_)) members.emplace_back(field.key, field.value);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;  // a later one wins
      if (!f(members[i].first, DomView(members[i].second))) return false;
    }
    return true;
  }
  json to_json() const { return korvane::to_json(value_); }

 private:
  dom::element value_;
};

// Where the run of bytes from `from` that a JSON string holds as they stand
// (printable ASCII but '"' and '\\') ends, looking at most up to `end`.
std::size_t plain_run_end(std::string_view text, std::size_t from, std::size_t end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  // Eight bytes at a time: a word with none of those bytes is skipped whole.
  for (; from + 8 <= end; from += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + from, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    // Whether any byte is at least 0x80, below 0x20, or zero after the xor
    // (exact for the word as a whole, which is all that is asked).
    const std::uint64_t special = (w & kHigh) | ((w - kOnes * 0x20) & ~w & kHigh) | ((quote - kOnes) & ~quote & kHigh) |
                                  ((backslash - kOnes) & ~backslash & kHigh);
    if (special) break;
  }
  while (from < end) {
    const auto c = static_cast<unsigned char>(text[from]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++from;
  }
  return from;
}

// Writes `text` as a compact JSON string, exactly as the JSON library does, until
// `out` holds more than `cap` bytes. Only the bytes that can land within the cap
// are looked at: each byte of the text writes at least one. Plain ASCII, nearly
// all of a tool's input, is copied as it stands; text with other characters is
// written by the library.
bool write_string_until(std::string_view text, std::string& out, std::size_t cap) {
  const std::size_t at = out.size();
  out += '"';
  std::size_t from = 0;
  while (from < text.size()) {
    if (out.size() > cap) return false;
    const std::size_t to = plain_run_end(text, from, std::min(text.size(), from + (cap + 1 - out.size())));
    out.append(text.substr(from, to - from));
    if (to == text.size()) break;
    if (out.size() > cap) return false;
    const char c = text[to];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // The library's own handling of UTF-8, from the start of the text; past
      // the cap, cut after a whole character.
      out.resize(at);
      std::size_t cut = std::min(text.size(), cap + 1 - std::min(cap + 1, at));
      while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
      out += dump_compact(json(text.substr(0, cut)));
      return cut == text.size() && out.size() <= cap;
    }
    append_escaped_byte(out, static_cast<unsigned char>(c));
    from = to + 1;
  }
  if (out.size() > cap) return false;
  out += '"';
  return out.size() <= cap;
}

// Writes `value` as compact JSON, exactly as the JSON library does, until `out`
// holds more than `cap` bytes.
template <class V>
bool write_compact_until(const V& value, std::string& out, std::size_t cap) {
  if (out.size() > cap) return false;
  if (value.is_object()) {
    out += '{';
    bool first = true;
    const bool whole = value.each_member([&](std::string_view key, const V& member) {
      if (!first) out += ',';
      first = false;
      if (!write_string_until(key, out, cap)) return false;
      out += ':';
      return write_compact_until(member, out, cap);
    });
    if (!whole) return false;
    out += '}';
    return out.size() <= cap;
  }
  if (value.is_array()) {
    out += '[';
    bool first = true;
    const bool whole = value.each([&](const V& item) {
      if (!first) out += ',';
      first = false;
      return write_compact_until(item, out, cap);
    });
    if (!whole) return false;
    out += ']';
    return out.size() <= cap;
  }
  if (value.is_string()) return write_string_until(value.str(), out, cap);
  out += dump_compact(value.to_json());
  return out.size() <= cap;
}

// The compact text of `value` cut to what `truncate_text(…, limit)` can keep: at
// most four bytes a character, plus one closing character standing for the rest,
// so the cut text truncates exactly as the whole one would. Large tool inputs
// (whole files in an edit) are not written out only to be cut.
template <class V>
std::string compact_head(const V& value, std::size_t limit) {
  std::string out;
  const std::size_t cap = 4 * limit + 4;
  if (!write_compact_until(value, out, cap)) {
    out.resize(cap);
    out += '}';
  }
  return out;
}

// The result text of a tool: its content when a string, else the "text" of each
// element joined by line ends; cut to the tool-text limit.
template <class V>
std::string tool_result_text(const std::optional<V>& content) {
  if (content && content->is_string()) return truncate_text(content->str(), kToolTextLimit);
  std::string joined;
  if (content && content->is_array()) {
    bool first = true;
    content->each([&](const V& element) {
      const auto text = string_at(element, "text");
      if (!text) return true;
      if (!first) joined += '\n';
      joined += *text;
      first = false;
      return true;
    });
  }
  return truncate_text(joined, kToolTextLimit);
}

// The tools whose input the task list reads when the line is applied.
bool touches_tasks(std::string_view name) {
  return name == "TodoWrite" || name == "TaskCreate" || name == "TaskUpdate";
}

// The members of a record, of its message and of a content item that the reader
// reads, each looked up once.
constexpr std::array<std::string_view, 8> kRecordKeys = {
    "isSidechain", "isMeta", "timestamp", "message", "type", "toolUseResult", "origin", "isApiErrorMessage"};
constexpr std::array<std::string_view, 2> kMessageKeys = {"model", "content"};
constexpr std::array<std::string_view, 5> kToolUseKeys = {"type", "name", "id", "input", "text"};
constexpr std::array<std::string_view, 5> kUserItemKeys = {"type", "tool_use_id", "content", "is_error", "text"};

// A "text" item's text, trimmed; empty ones are left out.
template <class V>
void add_text(PreparedRecord& out, const std::optional<V>& text) {
  std::string trimmed = trim(text_of(text).value_or(std::string_view()));
  if (!trimmed.empty()) out.texts.push_back(std::move(trimmed));
}

template <class V>
void prepare_assistant(PreparedRecord& out, const std::optional<V>& model, const V& content, bool api_error) {
  if (text_of(model) == "<synthetic>") {
    // Synthetic lines change nothing, except that a failed request's error is
    // kept to tell why its turn has no reply.
    if (!api_error || !content.is_array()) return;
    content.each([&](const V& item) {
      const auto [type, name, id, input, text] = item.members(kToolUseKeys);
      if (text_of(type) == "text") add_text(out, text);
      return true;
    });
    if (!out.texts.empty()) out.kind = PreparedRecord::Kind::kApiError;
    return;
  }
  if (!content.is_array()) return;
  out.kind = PreparedRecord::Kind::kAssistant;
  static const json kNull;
  content.each([&](const V& item) {
    const auto [type, name, id, input, text] = item.members(kToolUseKeys);
    if (text_of(type) == "tool_use") {
      PreparedTool& tool = out.tools.emplace_back();
      tool.texts_before = out.texts.size();
      tool.name = text_of(name).value_or(std::string_view());
      tool.id = text_of(id).value_or(std::string_view());
      if (input) {
        tool.summary = tool_label(tool.name, *input);
        tool.input = truncate_text(compact_head(*input, kToolTextLimit), kToolTextLimit);
        if (touches_tasks(tool.name)) tool.task_input = input->to_json();
      } else {
        tool.summary = tool_label(tool.name, JsonView(kNull));
        tool.input = truncate_text(compact_head(JsonView(kNull), kToolTextLimit), kToolTextLimit);
      }
    } else if (text_of(type) == "text") {
      add_text(out, text);
    }
    return true;
  });
}

template <class V>
void prepare_user(PreparedRecord& out, const std::optional<V>& tool_use_result, const std::optional<V>& origin,
                  const V& content) {
  out.kind = PreparedRecord::Kind::kUser;
  // The results, and the prompt: the content when a string, else its "text"
  // items joined by line ends.
  std::string prompt;
  if (content.is_string()) {
    prompt = content.str();
  } else if (content.is_array()) {
    bool first = true;
    content.each([&](const V& item) {
      const auto [type, tool_use_id, result, is_error, text] = item.members(kUserItemKeys);
      if (text_of(type) == "tool_result") {
        out.results.push_back({std::string(text_of(tool_use_id).value_or(std::string_view())), tool_result_text(result),
                               is_true(is_error)});
      } else if (text_of(type) == "text" && text_of(text)) {
        if (!first) prompt += '\n';
        prompt += *text_of(text);
        first = false;
      }
      return true;
    });
  }
  if (tool_use_result) {
    if (const auto task = tool_use_result->member("task")) out.task_id = string_at(*task, "id");
  }

  // Who produced the record: a person, or the companion plugin speaking for one.
  std::optional<std::string> source;
  if (const auto kind = origin ? string_at(*origin, "kind") : std::nullopt) {
    if (*kind == "plugin" && true_at(*origin, "asUser")) {
      const auto name = string_at(*origin, "name");
      if (!name)
        source = "plugin";
      else if (*name == "korvane")
        source = "queue";
      else
        source = std::string(*name);
    } else if (*kind != "human") {
      return;
    }
  }

  auto classified = classify_user_text(prompt);
  if (!classified) return;
  Turn& turn = out.opens.emplace();
  turn.prompt = std::move(classified->first);
  turn.kind = std::move(classified->second);
  turn.at = out.at;
  turn.end_at = out.at;
  turn.source = std::move(source);
}

template <class V>
PreparedRecord prepare(const V& record) {
  PreparedRecord out;
  if (!record.is_object()) return out;
  const auto [sidechain, meta, timestamp, message, type, tool_use_result, origin, api_error] =
      record.members(kRecordKeys);
  if (is_true(sidechain) || is_true(meta)) return out;
  if (const auto at = text_of(timestamp)) out.at = std::string(*at);
  if (!message || !message->is_object()) return out;
  const auto [model, content] = message->members(kMessageKeys);
  if (!content || !text_of(type)) return out;
  if (text_of(type) == "assistant")
    prepare_assistant(out, model, *content, is_true(api_error));
  else if (text_of(type) == "user")
    prepare_user(out, tool_use_result, origin, *content);
  return out;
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

PreparedRecord prepare_line(std::string_view line, const char* padded) {
  thread_local LineParser reader;
  dom::element root;
  if (!padded) padded = reader.padded(line);
  if (reader.parser.parse(padded, line.size(), false).get(root) != simdjson::SUCCESS) {
    // Whatever this parser refuses (numbers beyond 64 bits, say) gets the JSON
    // library's own verdict, so both readings agree on every line.
    return prepare_transcript_record(parse_line(line, kMaxDepth));
  }
  return prepare(DomView(root));
}

}  // namespace

const std::size_t transcript_line_padding = simdjson::SIMDJSON_PADDING;

PreparedRecord prepare_transcript_record(const json& record) { return prepare(JsonView(record)); }

PreparedRecord prepare_transcript_line(std::string_view line) { return prepare_line(line, nullptr); }

PreparedRecord prepare_transcript_line_padded(std::string_view line) { return prepare_line(line, line.data()); }

}  // namespace korvane
