#pragma once
// Turn durations of past turns: how long a turn usually takes in a project, from
// the turn_duration entries of its transcripts.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/invocation.h"

namespace korvane {

// The managed state: a per-transcript cache of turn durations.
class History {
 public:
  History() = default;

  struct Entry {
    timespec modified{};                   // the file's modification time when it was read
    std::vector<std::uint64_t> durations;  // durationMs values in file order
  };

  // Guards `entries`; held while changed transcripts are read.
  std::mutex mutex;
  std::map<std::filesystem::path, Entry> entries;
  // How many transcripts have been read so far (each read of a changed file counts).
  std::uint64_t files_read = 0;
};

// The durations (ms) of past turns in the project of `cwd`: the last 1000, those of
// the most recently modified transcripts last. A transcript is read again only when
// its modification time changed.
CommandResult turn_history(History& history, const std::string& cwd, const std::filesystem::path& claude_folder,
                           const Clock& clock);
// The same in the user's Claude folder.
CommandResult turn_history(App& app, History& history, const std::string& cwd);

// The durations of one transcript's text.
std::vector<std::uint64_t> turn_durations(std::string_view text);

}  // namespace korvane
