#pragma once
// What the transcript reader builds from a Claude Code transcript: turns with their
// tool calls, the session's task list, and the reader's position in the file.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json.h"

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
  std::vector<Turn> turns;
  std::string partial;  // bytes after the last newline read so far
  std::uint64_t offset = 0;
  std::optional<FileIdentity> file;  // the file `offset` counts bytes of
};

}  // namespace korvane
