#pragma once
// The end of a long transcript, read before the rest: the view of a long session
// draws its last turns while the whole is still being read. The lines before
// those turns are only counted, so the turns are numbered as a whole read numbers
// them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "transcripts/open_file.h"
#include "transcripts/turns.h"

namespace korvane {

// How much of the file is read at a time, going back from its end.
inline constexpr std::size_t kTailBlock = 256 << 10;

struct TranscriptTail {
  // What `read_transcript` makes of the whole file, holding only the last turns
  // (from `state.turns.first()` on). Its task list is that of the whole only
  // when `whole`: the task tools before the turns held were not read.
  TranscriptState state;
  // Every line was read: the state is the whole read's.
  bool whole = false;
};

// The last `last` turns of the transcript at `path` (all of them when it has no
// more), found going back from its end `block` bytes at a time; a line longer
// than that is read whole all the same. None when the file cannot be read.
std::optional<TranscriptTail> read_transcript_tail(const std::filesystem::path& path, std::size_t last,
                                                   std::size_t block = kTailBlock);

// How many turns the lines before byte `end` of `file` open, `end` being the
// start of a line; the lines are read on several threads when there are many.
// None when the file cannot be read.
std::optional<std::size_t> count_turns(const OpenFile& file, std::uint64_t end);

}  // namespace korvane
