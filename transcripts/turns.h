#pragma once
// What the transcript reader builds from a Claude Code transcript: turns with their
// tool calls, the session's task list, and the reader's position in the file.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/large_buffer.h"
#include "base/raw_json.h"

namespace korvane {

// One task of the session's task list.
struct TaskItem {
  std::string id;
  std::string subject;
  std::string status;
  std::optional<std::string> active_form;  // JSON key "activeForm"
  bool operator==(const TaskItem&) const = default;
};

// One tool call of a turn.
struct ToolCall {
  std::string name;
  std::string summary;
  std::string id;  // only used to pair results with their call; never written
  std::optional<std::string> at;
  std::optional<std::string> input;
  std::optional<std::string> result;
  bool is_error = false;
  // Bytes of the turn's reply written before the call was made (JSON key
  // "replyAt", written when not 0), so it is shown after the text that preceded it.
  std::size_t reply_at = 0;
  bool operator==(const ToolCall&) const = default;
};

// One prompt and what the assistant did to answer it.
struct Turn {
  std::string prompt;
  std::string kind;  // "prompt", "command" or "shell"
  std::string reply;
  std::vector<ToolCall> tools;
  std::optional<std::string> at;
  std::optional<std::string> end_at;
  std::optional<std::string> source;
  // What Claude Code wrote when the turn's request failed ("Not logged in · …"),
  // until the turn gets a reply after all.
  std::optional<std::string> error;
  std::size_t index = 0;
  bool operator==(const Turn&) const = default;
};

// The JSON text of a turn and of a task exactly as the page reads them, member
// order fixed, written straight from the records.
void append_turn_json(std::string& out, const Turn& turn);
void append_task_json(std::string& out, const TaskItem& task);

// The turns read so far. All but the last few (which tool results can still
// reach) never change again: those are kept only as their JSON text, written once
// and shared with every answer that sends them, which keeps a long session small.
class TurnList {
 public:
  // How many of the last turns stay open to change.
  static constexpr std::size_t kOpen = 3;

  TurnList() = default;
  // A copy shares the written text but writes its own from then on.
  TurnList(const TurnList& other);
  TurnList& operator=(const TurnList& other);
  TurnList(TurnList&&) noexcept = default;
  TurnList& operator=(TurnList&&) noexcept = default;

  // The conversation's turns so far, also those before the first held.
  std::size_t size() const { return written_ + open_.size(); }
  // How many turns are held, from `first()` on.
  std::size_t held() const { return size() - first_; }
  bool empty() const { return held() == 0; }
  // The turns not written yet: the last ones, from `written()` on.
  std::size_t written() const { return written_; }
  // Turn `index`, one of those not written yet (std::out_of_range otherwise).
  Turn& operator[](std::size_t index);
  const Turn& operator[](std::size_t index) const;
  Turn& back() { return open_.back(); }
  // Adds `turn` as the last, numbered by its place.
  Turn& push_back(Turn turn);
  void clear();
  // Makes an empty list the conversation's turns from `first` on: the earlier
  // ones are not held, and turns added are numbered from `first`.
  void start_at(std::size_t first);
  // Index of the first turn held.
  std::size_t first() const { return first_; }

  // Writes every turn but the last kOpen as text, on several threads when many.
  void close_settled();
  // Gives back the room kept for writing turns, between reads.
  void release_scratch();
  // The JSON texts of the turns from `from` on (or the first held), separated by commas.
  void write(std::size_t from, RawJson& out) const;
  // The same for the turns [from, to).
  void write(std::size_t from, std::size_t to, RawJson& out) const;

  // Same turns, however much of each is written.
  bool operator==(const TurnList& other) const;

 private:
  // Turns [first, first + starts.size()) written one after the other, each
  // preceded by a comma; `starts` holds where in `text` each one's comma is.
  struct Written {
    std::shared_ptr<const void> owner;  // the chunk `text` lies in
    std::string_view text;
    std::size_t first = 0;
    std::vector<std::size_t> starts;
  };
  // Where written text is kept: chunks growing with the transcript, each
  // filled from its start and never moved, so answers share slices of them.
  std::string_view keep(std::string_view text);

  std::vector<Written> pieces_;
  std::size_t first_ = 0;
  std::size_t written_ = 0;
  std::deque<Turn> open_;
  std::shared_ptr<LargeBuffer> chunk_;
  std::size_t chunk_used_ = 0;
  std::size_t kept_ = 0;  // bytes kept in every chunk
  // Turns are written here first: reused, it costs no fresh pages a block.
  std::string scratch_;
};

// Which file an offset belongs to: a transcript replaced by another file is read
// again from its first byte.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The session's task list as the task tools left it.
struct TaskFields {
  std::vector<TaskItem> tasks;
  std::optional<std::string> tasks_at;  // JSON key "tasksAt"
  // Tool-use id -> input of a TaskCreate call whose result has not been read yet.
  std::unordered_map<std::string, json> pending_creates;
};

// Everything read so far from one followed transcript.
struct TranscriptState : TaskFields {
  TurnList turns;
  std::string partial;  // bytes after the last newline read so far
  std::uint64_t offset = 0;
  std::optional<FileIdentity> file;  // the file `offset` counts bytes of
};

}  // namespace korvane
