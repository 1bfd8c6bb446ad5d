#pragma once
// Messages between agents and their recent work, found by scanning the transcripts
// of recently active sessions incrementally. Every item gets a sequence number, so
// the agents map asks only for what is newer than its cursor.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/invocation.h"
#include "base/json.h"
#include "transcripts/turns.h"

namespace korvane {

// One message sent with Claude Code's SendMessage tool.
struct AgentMessage {
  std::string id;
  std::uint64_t at = 0;
  std::string from;
  std::string to;
  std::optional<std::string> summary;
  std::string text;
  std::uint64_t seq = 0;
};

// One recent activity of a session: a short label of a tool use.
struct WorkEntry {
  std::uint64_t at = 0;
  std::string session;
  std::string label;
  std::uint64_t seq = 0;
};

// What was found in one transcript so far.
struct ScannedTranscript {
  std::uint64_t offset = 0;  // bytes of complete lines consumed
  std::optional<FileIdentity> file;
  std::vector<AgentMessage> messages;
  std::vector<WorkEntry> work;
  std::set<std::string> seen;  // SendMessage tool-use ids already stored
};

// The process-wide cache, kept until the process ends.
struct TrafficCache {
  std::mutex mutex;  // held for a whole scan
  std::map<std::filesystem::path, ScannedTranscript> files;
  std::map<std::string, std::string> names;  // sender address -> sender name
  std::uint64_t seq = 0;
};

TrafficCache& traffic_cache();

// Scans the transcripts of `records` (session records of the shared folder) and
// answers {seq, messages, work} with what is newer than `after`.
ordered_json scan_messages(TrafficCache& cache, std::uint64_t after, const std::vector<json>& records,
                           const std::filesystem::path& claude_folder, const Clock& clock);

// The command: the scan on the blocking pool, with the shared folder's records.
// A failed scan answers seq 0 and no items.
CommandResult agent_traffic(App& app, std::optional<std::uint64_t> after);

}  // namespace korvane
