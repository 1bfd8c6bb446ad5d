#pragma once
// The incremental transcript reader: turns a Claude Code JSONL transcript into
// turns, reading only what was appended since the previous call.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "transcripts/prepared_record.h"
#include "transcripts/turns.h"

namespace korvane {

struct ReadOutcome {
  bool changed = false;  // a turn was added or modified
  std::size_t from = 0;  // least index among those turns; meaningless when !changed
};

// Reads the bytes of `path` appended since the last call into `state`. A file that
// shrank or was replaced by another file (new inode) is read again from its start.
// An unreadable file changes nothing; the next call tries again from the same place.
// Not reentrant for one state: the caller holds the state's lock.
ReadOutcome read_transcript(TranscriptState& state, const std::filesystem::path& path);

// Applies one complete line (without its newline) to `state`; returns the least
// index of the turns it changed, if any.
std::optional<std::size_t> apply_transcript_line(TranscriptState& state, std::string_view line);
// The same for a line already parsed.
std::optional<std::size_t> apply_transcript_record(TranscriptState& state, const json& record);
// The same for a line made ready on another thread (see `prepare_transcript_record`).
std::optional<std::size_t> apply_prepared_record(TranscriptState& state, const PreparedRecord& prepared);

// Whether a user message opens a turn, and what the turn shows: (prompt, kind).
std::optional<std::pair<std::string, std::string>> classify_user_text(std::string_view text);

// The text after the first `open` up to the first `close` after it.
std::optional<std::string> text_between(std::string_view text, std::string_view open, std::string_view close);

}  // namespace korvane
