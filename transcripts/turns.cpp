/*
 * Writes turns and tasks as JSON text and keeps a list of turns in two parts: older ones as
 * finished text, the newest as `Turn` objects that can still change. `push_back` adds to the open
 * part, and `close_settled` writes out all but the last `kOpen` turns and drops their objects.
 * `write` joins both parts again for any range, sharing the finished text and writing the open
 * turns anew. Turn indexes are absolute throughout, so `written_` is both the end of the finished
 * part and the index of the first open turn.
 */
#include "transcripts/turns.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace korvane {
namespace {

// Below this many turns to write, starting threads costs more than it saves.
constexpr std::size_t kTurnsAThread = 2048;
constexpr unsigned kMostThreads = 4;
// Chunks of written turns grow with the transcript from the first to the last
// size: a short session keeps little, a long one few large chunks.
constexpr std::size_t kFirstChunk = 64 << 10;
constexpr std::size_t kLastChunk = 8 << 20;

// A string as the JSON library writes it (invalid UTF-8 replaced as it does).
void append_text(std::string& out, std::string_view text) {
  if (simdjson::validate_utf8(text.data(), text.size())) {
    append_json_string(out, text);
  } else {
    out += dump_compact(json(text));
  }
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_text(out, *text);
  } else {
    out += "null";
  }
}

void append_tool(std::string& out, const ToolCall& call) {
  out += "{\"name\":";
  append_text(out, call.name);
  out += ",\"summary\":";
  append_text(out, call.summary);
  out += ",\"at\":";
  append_optional(out, call.at);
  if (call.input) {
    out += ",\"input\":";
    append_text(out, *call.input);
  }
  if (call.result) {
    out += ",\"result\":";
    append_text(out, *call.result);
  }
  if (call.is_error) out += ",\"isError\":true";
  // Zero stands for no value, so the key is left out, like an unset `input` or `result`; an unset
  // `at` is written as null instead.
  if (call.reply_at > 0) {
    out += ",\"replyAt\":";
    out += std::to_string(call.reply_at);
  }
  out += '}';
}

// Puts a comma before every turn, even the first, so that neighbouring ranges can be joined as
// they are. `starts` gets the offset of each comma in `out`, which fits a piece only if `out` was
// empty at the call.
void append_turns(std::string& out, const std::deque<Turn>& turns, std::size_t begin, std::size_t end,
                  std::vector<std::size_t>* starts) {
  for (std::size_t i = begin; i < end; ++i) {
    if (starts) starts->push_back(out.size());
    out += ',';
    append_turn_json(out, turns[i]);
  }
}

}  // namespace

void append_turn_json(std::string& out, const Turn& turn) {
  out += "{\"index\":";
  out += std::to_string(turn.index);
  out += ",\"prompt\":";
  append_text(out, turn.prompt);
  out += ",\"kind\":";
  append_text(out, turn.kind);
  out += ",\"at\":";
  append_optional(out, turn.at);
  out += ",\"endAt\":";
  append_optional(out, turn.end_at);
  out += ",\"reply\":";
  append_text(out, turn.reply);
  out += ",\"tools\":[";
  for (std::size_t i = 0; i < turn.tools.size(); ++i) {
    if (i > 0) out += ',';
    append_tool(out, turn.tools[i]);
  }
  out += ']';
  if (turn.source) {
    out += ",\"source\":";
    append_text(out, *turn.source);
  }
  if (turn.error) {
    out += ",\"error\":";
    append_text(out, *turn.error);
  }
  out += '}';
}

void append_task_json(std::string& out, const TaskItem& task) {
  out += "{\"id\":";
  append_text(out, task.id);
  out += ",\"subject\":";
  append_text(out, task.subject);
  out += ",\"status\":";
  append_text(out, task.status);
  if (task.active_form) {
    out += ",\"activeForm\":";
    append_text(out, *task.active_form);
  }
  out += '}';
}

// Leaves out `chunk_`: two lists filling the same chunk would overwrite each other's text. The
// copy shares the finished pieces through their owners and takes a new chunk at its next `keep`.
TurnList::TurnList(const TurnList& other)
    : pieces_(other.pieces_), first_(other.first_), written_(other.written_), open_(other.open_), kept_(other.kept_) {}

TurnList& TurnList::operator=(const TurnList& other) {
  if (this != &other) *this = TurnList(other);
  return *this;
}

// A finished turn has no object left to return, so its index throws just as one past the end does.
// With `written_` at 100, index 103 is `open_[3]`.
Turn& TurnList::operator[](std::size_t index) {
  if (index < written_ || index >= size()) throw std::out_of_range("turn " + std::to_string(index) + " is not open");
  return open_[index - written_];
}

const Turn& TurnList::operator[](std::size_t index) const { return const_cast<TurnList&>(*this)[index]; }

// Replaces whatever index the turn came with by its position in the list. The reference holds
// until `close_settled` or `clear` removes the turn.
Turn& TurnList::push_back(Turn turn) {
  turn.index = size();
  return open_.emplace_back(std::move(turn));
}

void TurnList::clear() {
  pieces_.clear();
  first_ = 0;
  written_ = 0;
  open_.clear();
  chunk_.reset();
  chunk_used_ = 0;
  kept_ = 0;
}

// Moves both bounds, so after `start_at(26)` the next turn pushed gets index 26. `clear` sets them
// back to 0, so it has to come first.
void TurnList::start_at(std::size_t first) {
  if (!empty()) throw std::logic_error("a turn list holding turns cannot start elsewhere");
  first_ = first;
  written_ = first;
}

void TurnList::release_scratch() { std::string().swap(scratch_); }

// The caller must store `chunk_` as the text's owner before the next call, which may replace the
// chunk. A new chunk is as large as all text kept so far, within the limits: 64 KiB at first, 300
// KiB after 300 KiB, 8 MiB at most unless a single text is longer.
std::string_view TurnList::keep(std::string_view text) {
  if (!chunk_ || chunk_->capacity() - chunk_used_ < text.size()) {
    const std::size_t size = std::max(text.size(), std::clamp(kept_, kFirstChunk, kLastChunk));
    chunk_ = std::make_shared<LargeBuffer>(size);
    chunk_used_ = 0;
  }
  char* at = chunk_->data() + chunk_used_;
  std::memcpy(at, text.data(), text.size());
  chunk_used_ += text.size();
  kept_ += text.size();
  return {at, text.size()};
}

void TurnList::close_settled() {
  if (open_.size() <= kOpen) return;
  const std::size_t count = open_.size() - kOpen;
  // Ranges written on threads of their own, each into a piece of its own.
  const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(count / kTurnsAThread, 1, kMostThreads));
  std::vector<Written> written(threads);
  std::vector<std::string> texts(threads);
  const auto write_range = [&](unsigned part) {
    Written& piece = written[part];
    const std::size_t begin = count * part / threads;
    const std::size_t end = count * (part + 1) / threads;
    std::string& text = part == 0 ? scratch_ : texts[part];
    text.clear();
    piece.first = written_ + begin;
    piece.starts.reserve(end - begin);
    append_turns(text, open_, begin, end, &piece.starts);
  };
  {
    // Leaving this block joins the helpers, so every text is complete before it is kept below.
    std::vector<std::jthread> helpers;
    for (unsigned part = 1; part < threads; ++part) {
      try {
        helpers.emplace_back(write_range, part);
      } catch (const std::system_error&) {
        write_range(part);  // no thread left: written here
      }
    }
    write_range(0);
  }
  // Runs on one thread and in order: `keep` has no lock, and `write` searches `pieces_` by
  // ascending `first`.
  for (unsigned part = 0; part < threads; ++part) {
    Written& piece = written[part];
    if (piece.starts.empty()) continue;
    piece.text = keep(part == 0 ? scratch_ : texts[part]);
    piece.owner = chunk_;
    pieces_.push_back(std::move(piece));
  }
  open_.erase(open_.begin(), open_.begin() + static_cast<std::ptrdiff_t>(count));
  written_ += count;
}

void TurnList::write(std::size_t from, RawJson& out) const { write(from, size(), out); }

void TurnList::write(std::size_t from, std::size_t to, RawJson& out) const {
  to = std::min(to, size());
  from = std::max(from, first_);
  if (from >= to) return;
  bool first = true;
  const auto add = [&](std::shared_ptr<const void> owner, std::string_view text) {
    if (first) text.remove_prefix(1);  // the first turn sent goes without its comma
    first = false;
    out.add(std::move(owner), text);
  };
  if (from < written_) {
    // With pieces starting at 0, 100 and 250, turn 120 finds the one at 250 and steps back to 100,
    // skipping 20 turns. Stepping back is valid because `from` is at least `first_`, where the
    // first piece starts.
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), from,
                                  [](std::size_t index, const Written& p) { return index < p.first; });
    --piece;  // the piece holding turn `from`
    for (; piece != pieces_.end() && piece->first < to; ++piece) {
      const std::size_t skip = from > piece->first ? from - piece->first : 0;
      const std::size_t begin = piece->starts[skip];
      // A turn ends where the next one's comma stands, the last one at the end of the text.
      const std::size_t end =
          to - piece->first < piece->starts.size() ? piece->starts[to - piece->first] : piece->text.size();
      add(piece->owner, piece->text.substr(begin, end - begin));
    }
  }
  const std::size_t open_from = from > written_ ? from - written_ : 0;
  const std::size_t open_to = to > written_ ? to - written_ : 0;
  if (open_from < open_to) {
    std::string text;
    append_turns(text, open_, open_from, open_to, nullptr);
    // The view is taken from the string at its final place, since moving a short string would
    // leave the view behind.
    auto owner = std::make_shared<const std::string>(std::move(text));
    add(owner, *owner);
  }
}

// Compares the JSON, so lists with the same turns are equal even if they differ in how many are
// finished.
bool TurnList::operator==(const TurnList& other) const {
  if (size() != other.size()) return false;
  RawJson mine, theirs;
  write(0, mine);
  other.write(0, theirs);
  return mine.joined() == theirs.joined();
}

}  // namespace korvane
