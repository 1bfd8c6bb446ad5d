#include "transcripts/reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include "base/large_buffer.h"
#include "base/text.h"
#include "base/threads.h"
#include "transcripts/line_batch.h"
#include "transcripts/open_file.h"
#include "transcripts/prepared_record.h"
#include "transcripts/tasks.h"

namespace korvane {
namespace {

// Large enough that a first read of a long session is parsed on several threads;
// with the unfinished line before and the parser's padding, a block's buffer
// is most often two huge pages.
constexpr std::size_t kChunk = (4 << 20) - (128 << 10);
// The least read: an append of a live session is read in one piece this size.
constexpr std::size_t kLeastRead = 64 << 10;
constexpr std::size_t kReplyCap = 24'000;
constexpr std::size_t kErrorCap = 700;
// How many turns back a tool result looks for its call: the turns kept open.
constexpr std::size_t kResultLookback = TurnList::kOpen;

// Whole lines read from the file, then the start of an unfinished one.
struct Block {
  LargeBuffer buffer;
  std::size_t lines = 0;  // bytes of whole lines
  std::size_t size = 0;
};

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

std::optional<std::size_t> apply_assistant(TranscriptState& state, const PreparedRecord& record) {
  // The task list follows every task tool, also before the first prompt.
  for (const PreparedTool& tool : record.tools) track_tasks(state, record.at, tool.name, tool.id, tool.task_input);
  if (state.turns.empty()) return std::nullopt;
  Turn& turn = state.turns.back();
  if (!record.tools.empty() || !record.texts.empty()) turn.error.reset();
  // Texts and calls in the line's order: each call marks how much reply preceded it.
  auto tool = record.tools.begin();
  const auto add_calls_before = [&](std::size_t texts) {
    for (; tool != record.tools.end() && tool->texts_before <= texts; ++tool) {
      ToolCall& call = turn.tools.emplace_back();
      call.name = tool->name;
      call.id = tool->id;
      call.summary = tool->summary;
      call.at = record.at;
      call.input = tool->input;
      call.reply_at = turn.reply.size();
    }
  };
  for (std::size_t i = 0; i < record.texts.size(); ++i) {
    add_calls_before(i);
    const std::string& text = record.texts[i];
    if (turn.reply.size() >= kReplyCap) continue;
    if (!turn.reply.empty()) turn.reply += "\n\n";
    turn.reply += text;
    if (turn.reply.size() > kReplyCap) turn.reply = truncate_text(turn.reply, kReplyCap);
  }
  add_calls_before(record.texts.size());
  if (record.at) turn.end_at = record.at;
  return turn.index;
}

// A failed request: its error stands for the reply the turn did not get.
std::optional<std::size_t> apply_api_error(TranscriptState& state, const PreparedRecord& record) {
  if (state.turns.empty()) return std::nullopt;
  Turn& turn = state.turns.back();
  std::string error;
  for (const std::string& text : record.texts) error += (error.empty() ? "" : "\n") + text;
  turn.error = truncate_text(error, kErrorCap);
  return turn.index;
}

// Pairs a tool result with its call among the last three turns.
void apply_tool_result(TranscriptState& state, const PreparedResult& result, const std::optional<std::string>& at,
                       const std::optional<std::string>& task_id, std::optional<std::size_t>& least) {
  bool found = false;
  for (std::size_t back = 0; back < kResultLookback && back < state.turns.held() && !found; ++back) {
    Turn& turn = state.turns[state.turns.size() - 1 - back];
    for (auto call = turn.tools.rbegin(); call != turn.tools.rend(); ++call) {
      if (call->id != result.id) continue;
      call->result = result.text;
      call->is_error = result.is_error;
      note_changed(least, turn.index);
      found = true;
      break;
    }
  }
  complete_task_create(state, result.id, task_id, at);
}

std::optional<std::size_t> apply_user(TranscriptState& state, const PreparedRecord& record) {
  std::optional<std::size_t> least;
  for (const PreparedResult& result : record.results)
    apply_tool_result(state, result, record.at, record.task_id, least);
  if (!record.opens) return least;
  const Turn& turn = state.turns.push_back(*record.opens);
  note_changed(least, turn.index);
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
  fix_allocator_thresholds();
  auto file = OpenFile::open(path);
  if (!file) return {};
  // A shorter file, or another file under the same name, is read from its start.
  if (file->size() < state.offset || (state.file && *state.file != file->identity())) reset(state);
  state.file = file->identity();

  std::optional<std::size_t> least;
  const auto apply = [&](LineBatchReader& reader) {
    for (const std::vector<PreparedRecord>& piece : reader.wait()) {
      for (const PreparedRecord& record : piece) {
        if (const auto changed = apply_prepared_record(state, record)) note_changed(least, *changed);
      }
    }
    // Turns that can no longer change are written now, while the next block is
    // read and parsed.
    state.turns.close_settled();
  };
  // Reads into `block`, behind `carried` (the unfinished line the block before
  // ended with), until it ends in whole lines or the file ends. Lines are parsed
  // where they lie, and the parser reads a little past each one. A failed read
  // keeps what was consumed before it: the unfinished bytes become
  // `state.partial`, consistent with `offset`, and the next call goes on from there.
  const auto read_lines = [&](Block& block, std::string_view carried) {
    block.lines = 0;
    block.size = carried.size();
    const std::uint64_t left = file->size() - std::min(file->size(), state.offset);
    const std::size_t step = static_cast<std::size_t>(std::clamp<std::uint64_t>(left, kLeastRead, kChunk));
    block.buffer.grow(carried.size() + step + transcript_line_padding, 0);
    if (!carried.empty()) std::memcpy(block.buffer.data(), carried.data(), carried.size());
    for (;;) {
      if (block.buffer.capacity() - block.size < kLeastRead + transcript_line_padding)
        block.buffer.grow(block.size + step + transcript_line_padding, block.size);
      const std::size_t room = block.buffer.capacity() - block.size - transcript_line_padding;
      const auto got = file->read_at(state.offset, block.buffer.data() + block.size, room);
      if (!got || *got == 0) return;
      const std::string_view fresh(block.buffer.data() + block.size, *got);
      state.offset += *got;
      block.size += *got;
      if (const std::size_t nl = fresh.rfind('\n'); nl != std::string_view::npos) {
        block.lines = block.size - fresh.size() + nl + 1;
        return;
      }
    }
  };
  // Three blocks in turn: while one is parsed, the lines of the one before are
  // applied and the next one is read. Each block's buffer is taken over again
  // two blocks later, once its lines are applied.
  Block blocks[3];
  const unsigned helpers = line_batch_helpers(file->size() - std::min(file->size(), state.offset));
  LineBatchReader readers[2]{LineBatchReader(helpers), LineBatchReader(helpers)};
  LineBatchReader* pending = nullptr;
  std::size_t at = 0;
  read_lines(blocks[at], state.partial);
  for (std::size_t turn = 0; blocks[at].lines != 0; turn ^= 1) {
    const Block& block = blocks[at];
    readers[turn].start(std::string_view(block.buffer.data(), block.lines));
    const std::string_view carried(block.buffer.data() + block.lines, block.size - block.lines);
    Block& next = blocks[(at + 1) % 3];
    std::exception_ptr failed;
    {
      std::jthread ahead;
      if (helpers > 0) {
        auto started = start_jthread([&] {
          try {
            read_lines(next, carried);
          } catch (...) {
            failed = std::current_exception();
          }
        });
        // Without a thread the block is read below, after the lines before are applied.
        if (started) ahead = std::move(*started);
      }
      if (pending) apply(*pending);
      if (!ahead.joinable()) read_lines(next, carried);
    }
    if (failed) std::rethrow_exception(failed);
    pending = &readers[turn];
    at = (at + 1) % 3;
  }
  if (pending) apply(*pending);
  // Only the unfinished line is kept between reads, not a block's buffer.
  state.partial.assign(blocks[at].buffer.data(), blocks[at].size);
  state.partial.shrink_to_fit();
  state.turns.release_scratch();
  return least ? ReadOutcome{true, *least} : ReadOutcome{};
}

std::optional<std::size_t> apply_transcript_line(TranscriptState& state, std::string_view line) {
  return apply_prepared_record(state, prepare_transcript_line(line));
}

std::optional<std::size_t> apply_transcript_record(TranscriptState& state, const json& record) {
  return apply_prepared_record(state, prepare_transcript_record(record));
}

std::optional<std::size_t> apply_prepared_record(TranscriptState& state, const PreparedRecord& record) {
  switch (record.kind) {
    case PreparedRecord::Kind::kAssistant:
      return apply_assistant(state, record);
    case PreparedRecord::Kind::kUser:
      return apply_user(state, record);
    case PreparedRecord::Kind::kApiError:
      return apply_api_error(state, record);
    case PreparedRecord::Kind::kSkipped:
      break;
  }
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

std::optional<std::string> text_between(std::string_view text, std::string_view open, std::string_view close) {
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(from, end - from));
}

}  // namespace korvane
