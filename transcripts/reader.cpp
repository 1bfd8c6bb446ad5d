#include "transcripts/reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "base/json_access.h"
#include "transcripts/line_batch.h"
#include "transcripts/open_file.h"
#include "transcripts/record_skeleton.h"
#include "transcripts/tasks.h"

namespace korvane {
namespace {

// Large enough that a first read of a long session is parsed on several threads.
constexpr std::size_t kChunk = 4 << 20;
constexpr std::size_t kReplyCap = 24'000;
constexpr std::size_t kToolTextLimit = 700;
// How many turns back a tool result looks for its call.
constexpr std::size_t kResultLookback = 3;

void note_changed(std::optional<std::size_t>& least, std::size_t index) {
  if (!least || index < *least) least = index;
}

void reset(TranscriptState& state) {
  state.turns.clear();
  state.tasks.clear();
  state.partial.clear();
  state.tasks_at.reset();
  state.pending_creates.clear();
  state.offset = 0;
}

std::string text_of_tool_result(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string joined;
  if (content.is_array()) {
    bool first = true;
    for (const json& element : content) {
      const std::string* text = string_member(element, "text");
      if (!text) continue;
      if (!first) joined += '\n';
      joined += *text;
      first = false;
    }
  }
  return joined;
}

// Writes `value` as compact JSON, exactly as the JSON library does, until `out`
// holds more than `cap` bytes. Strings of plain printable ASCII, nearly all of a
// tool's input, are copied as they stand; anything else is written by the library.
bool write_compact_until(const json& value, std::string& out, std::size_t cap) {
  if (out.size() > cap) return false;
  switch (value.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        if (!write_compact_until(json(key), out, cap)) return false;
        out += ':';
        if (!write_compact_until(member, out, cap)) return false;
      }
      out += '}';
      return out.size() <= cap;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& item : value) {
        if (!first) out += ',';
        first = false;
        if (!write_compact_until(item, out, cap)) return false;
      }
      out += ']';
      return out.size() <= cap;
    }
    case json::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (!ascii) {
        out += dump_compact(value);  // the library's own handling of UTF-8 and bad bytes
        return out.size() <= cap;
      }
      out += '"';
      std::size_t from = 0;
      while (from < text.size() && out.size() <= cap) {
        // Copy the run of characters that need no escape, then escape one.
        std::size_t to = from;
        while (to < text.size() && text[to] >= 0x20 && text[to] != '"' && text[to] != '\\') ++to;
        out.append(text, from, std::min(to - from, cap + 1 - std::min(cap + 1, out.size())));
        if (to == text.size() || out.size() > cap) break;
        switch (const char c = text[to]) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\b': out += "\\b"; break;
          case '\t': out += "\\t"; break;
          case '\n': out += "\\n"; break;
          case '\f': out += "\\f"; break;
          case '\r': out += "\\r"; break;
          default: out += fmt::format("\\u{:04x}", static_cast<int>(c));
        }
        from = to + 1;
      }
      if (out.size() > cap) return false;
      out += '"';
      return out.size() <= cap;
    }
    default:
      out += dump_compact(value);
      return out.size() <= cap;
  }
}

// The compact text of `value` cut to what `truncate_text(…, limit)` can keep: at
// most four bytes a character, plus one closing character standing for the rest,
// so the cut text truncates exactly as the whole one would. Large tool inputs
// (whole files in an edit) are not written out only to be cut.
std::string compact_head(const json& value, std::size_t limit) {
  std::string out;
  const std::size_t cap = 4 * limit + 4;
  if (!write_compact_until(value, out, cap)) {
    out.resize(cap);
    out += '}';
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += '\n';
    joined += parts[i];
  }
  return joined;
}

std::optional<std::size_t> apply_assistant(TranscriptState& state, const json& message,
                                           const json& content, const std::optional<std::string>& at) {
  if (const std::string* model = string_member(message, "model"); model && *model == "<synthetic>") {
    return std::nullopt;
  }
  if (!content.is_array()) return std::nullopt;
  static const json kNull;
  const auto input_of = [](const json& item) -> const json& {
    const json* input = member(item, "input");
    return input ? *input : kNull;
  };
  // The task list follows every task tool, also before the first prompt.
  for (const json& item : content) {
    const std::string* type = string_member(item, "type");
    if (type && *type == "tool_use") {
      track_tasks(state, at, member_or_empty(item, "name"), member_or_empty(item, "id"), input_of(item));
    }
  }
  if (state.turns.empty()) return std::nullopt;
  Turn& turn = state.turns.back();
  for (const json& item : content) {
    const std::string* type = string_member(item, "type");
    if (!type) continue;
    if (*type == "tool_use") {
      ToolCall call;
      call.name = member_or_empty(item, "name");
      call.id = member_or_empty(item, "id");
      call.summary = tool_summary(call.name, input_of(item));
      call.at = at;
      call.input = truncate_text(compact_head(input_of(item), kToolTextLimit), kToolTextLimit);
      turn.tools.push_back(std::move(call));
    } else if (*type == "text" && turn.reply.size() < kReplyCap) {
      const std::string* raw = string_member(item, "text");
      const std::string text = raw ? trim(*raw) : std::string();
      if (!text.empty()) {
        if (!turn.reply.empty()) turn.reply += "\n\n";
        turn.reply += text;
        if (turn.reply.size() > kReplyCap) turn.reply = truncate_text(turn.reply, kReplyCap);
      }
    }
  }
  if (at) turn.end_at = at;
  return turn.index;
}

// Pairs a tool result with its call among the last three turns.
void apply_tool_result(TranscriptState& state, const json& item, const json& record,
                       const std::optional<std::string>& at, std::optional<std::size_t>& least) {
  const std::string id = member_or_empty(item, "tool_use_id");
  static const json kNull;
  const json* content = member(item, "content");
  const bool is_error = is_true(item, "is_error");
  bool found = false;
  for (std::size_t back = 0; back < kResultLookback && back < state.turns.size() && !found; ++back) {
    Turn& turn = state.turns[state.turns.size() - 1 - back];
    for (auto call = turn.tools.rbegin(); call != turn.tools.rend(); ++call) {
      if (call->id != id) continue;
      call->result = truncate_text(text_of_tool_result(content ? *content : kNull), kToolTextLimit);
      call->is_error = is_error;
      note_changed(least, turn.index);
      found = true;
      break;
    }
  }
  complete_task_create(state, id, record, at);
}

std::optional<std::size_t> apply_user(TranscriptState& state, const json& record, const json& content,
                                      const std::optional<std::string>& at) {
  std::optional<std::size_t> least;
  if (content.is_array()) {
    for (const json& item : content) {
      const std::string* type = string_member(item, "type");
      if (type && *type == "tool_result") apply_tool_result(state, item, record, at, least);
    }
  }

  // Who produced the record: a person, or the companion plugin speaking for one.
  const json* kind = member_at(record, {"origin", "kind"});
  const json* as_user = member_at(record, {"origin", "asUser"});
  const json* name = member_at(record, {"origin", "name"});
  std::optional<std::string> source;
  if (kind && kind->is_string()) {
    const std::string& k = kind->get_ref<const std::string&>();
    const bool speaks_as_user = as_user && as_user->is_boolean() && as_user->get<bool>();
    if (k == "plugin" && speaks_as_user) {
      if (!name || !name->is_string()) source = "plugin";
      else if (name->get_ref<const std::string&>() == "korvane") source = "queue";
      else source = name->get<std::string>();
    } else if (k != "human") {
      return least;
    }
  }

  std::string text;
  if (content.is_string()) text = content.get<std::string>();
  else if (content.is_array()) text = join_lines(message_text(content));
  auto classified = classify_user_text(text);
  if (!classified) return least;
  Turn turn;
  turn.prompt = std::move(classified->first);
  turn.kind = std::move(classified->second);
  turn.at = at;
  turn.end_at = at;
  turn.source = std::move(source);
  turn.index = state.turns.size();
  note_changed(least, turn.index);
  state.turns.push_back(std::move(turn));
  return least;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

std::string without_system_reminders(std::string_view text) {
  static constexpr std::string_view kOpen = "<system-reminder";
  static constexpr std::string_view kClose = "</system-reminder>";
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find(kClose, open);
    if (close == std::string_view::npos) return out;
    pos = close + kClose.size();
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

}  // namespace

ReadOutcome read_transcript(TranscriptState& state, const std::filesystem::path& path) {
  auto file = OpenFile::open(path);
  if (!file) return {};
  // A shorter file, or another file under the same name, is read from its start.
  if (file->size() < state.offset || (state.file && *state.file != file->identity())) reset(state);
  state.file = file->identity();

  std::optional<std::size_t> least;
  const auto apply = [&](LineBatchReader& reader) {
    for (const std::vector<json>& piece : reader.wait()) {
      for (const json& record : piece) {
        if (const auto changed = apply_transcript_record(state, record)) note_changed(least, *changed);
      }
    }
  };
  // Two blocks in turn: the lines of one are applied while the next is parsed.
  std::string blocks[2];
  const unsigned helpers = line_batch_helpers(file->size() - std::min(file->size(), state.offset));
  LineBatchReader readers[2]{LineBatchReader(helpers), LineBatchReader(helpers)};
  LineBatchReader* pending = nullptr;
  for (std::size_t turn = 0;; turn ^= 1) {
    // Bytes land behind the unfinished line kept from before; lines are parsed
    // where they lie, and the parser reads a little past each one.
    const std::size_t kept = state.partial.size();
    std::optional<std::size_t> got;
    state.partial.resize_and_overwrite(kept + kChunk + transcript_line_padding, [&](char* data, std::size_t) {
      got = file->read_at(state.offset, data + kept, kChunk);
      return kept + got.value_or(0);
    });
    // A failed read keeps what was consumed before it: the state stays consistent
    // with `offset`, and the next call goes on from there.
    if (!got || *got == 0) break;
    state.offset += *got;
    const std::size_t new_nl = std::string_view(state.partial).substr(kept).rfind('\n');
    if (new_nl == std::string_view::npos) {
      turn ^= 1;
      continue;
    }
    const std::size_t lines = kept + new_nl + 1;
    // The block keeps the bytes after its last line, as padding for the parser.
    blocks[turn].swap(state.partial);
    state.partial.assign(blocks[turn], lines);
    readers[turn].start(std::string_view(blocks[turn]).substr(0, lines));
    if (pending) apply(*pending);
    pending = &readers[turn];
  }
  if (pending) apply(*pending);
  return least ? ReadOutcome{true, *least} : ReadOutcome{};
}

std::optional<std::size_t> apply_transcript_line(TranscriptState& state, std::string_view line) {
  return apply_transcript_record(state, transcript_record_skeleton(line));
}

std::optional<std::size_t> apply_transcript_record(TranscriptState& state, const json& record) {
  if (!record.is_object()) return std::nullopt;
  if (is_true(record, "isSidechain") || is_true(record, "isMeta")) return std::nullopt;
  std::optional<std::string> at;
  if (const std::string* timestamp = string_member(record, "timestamp")) at = *timestamp;
  const json* message = member(record, "message");
  if (!message || !message->is_object()) return std::nullopt;
  const json* content = member(*message, "content");
  const std::string* type = string_member(record, "type");
  if (!content || !type) return std::nullopt;
  if (*type == "assistant") return apply_assistant(state, *message, *content, at);
  if (*type == "user") return apply_user(state, record, *content, at);
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> classify_user_text(std::string_view text) {
  const std::string s = trim_start(text);
  if (starts_with(s, "<command-name>")) {
    const std::string name = trim(text_between(s, "<command-name>", "</command-name>").value_or(""));
    const std::string args = trim(text_between(s, "<command-args>", "</command-args>").value_or(""));
    std::string head = !name.empty() && name.front() == '/' ? name : "/" + name;
    if (!args.empty()) head += " " + args;
    return std::pair{std::move(head), std::string("command")};
  }
  if (starts_with(s, "<bash-input>")) {
    const std::string command = trim(text_between(s, "<bash-input>", "</bash-input>").value_or(""));
    return std::pair{"! " + command, std::string("shell")};
  }
  for (const std::string_view quiet : {"<local-command", "<bash-std", "<task-notification", "<command-message>"}) {
    if (starts_with(s, quiet)) return std::nullopt;
  }
  std::string prompt = trim(without_system_reminders(s));
  if (prompt.empty()) return std::nullopt;
  return std::pair{std::move(prompt), std::string("prompt")};
}

std::vector<std::string> message_text(const json& items) {
  std::vector<std::string> texts;
  if (!items.is_array()) return texts;
  for (const json& item : items) {
    const std::string* type = string_member(item, "type");
    const std::string* text = string_member(item, "text");
    if (type && *type == "text" && text) texts.push_back(*text);
  }
  return texts;
}

std::optional<std::string> text_between(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(from, end - from));
}

}  // namespace korvane
