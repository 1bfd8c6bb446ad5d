#pragma once
// A transcript line made ready for the turn reader on any thread: everything the
// line alone decides (whether it counts, its tool calls with their labels and cut
// texts, its tool results, the turn it opens) is worked out where lines are
// parsed, and the one thread that applies lines in order only joins them to the
// turns and the task list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "transcripts/turns.h"

namespace korvane {

// One tool_use item of an assistant line.
struct PreparedTool {
  std::string name;
  std::string id;
  std::string summary;
  std::string input;             // compact, cut
  json task_input;               // the input of a tool that changes the task list; null for others
  std::size_t texts_before = 0;  // how many of the line's texts come before it
};

// One tool_result item of a user line.
struct PreparedResult {
  std::string id;
  std::string text;  // cut
  bool is_error = false;
};

struct PreparedRecord {
  enum class Kind : std::uint8_t { kSkipped, kAssistant, kUser, kApiError };
  Kind kind = Kind::kSkipped;
  std::optional<std::string> at;
  // An assistant line: its tool calls, and its texts trimmed, empty ones left out.
  // An API error line (a synthetic assistant line Claude Code writes when a
  // request failed): its texts, which say why the turn got no reply.
  std::vector<PreparedTool> tools;
  std::vector<std::string> texts;
  // A user line: its tool results, the task id it reports, and the turn it opens
  // (without its index).
  std::vector<PreparedResult> results;
  std::optional<std::string> task_id;
  std::optional<Turn> opens;
};

// What the reader takes from `record`, a line parsed by the JSON library.
PreparedRecord prepare_transcript_record(const json& record);

// The same for a line of text (without its newline), read in place by a fast
// validating parser: the same verdict and values as `parse_line` gives for every
// member the reader reads. A line that is not JSON or nests deeper than 512
// levels is skipped.
PreparedRecord prepare_transcript_line(std::string_view line);

// The same for a line whose buffer is readable for `transcript_line_padding`
// bytes past its end, which spares copying it.
PreparedRecord prepare_transcript_line_padded(std::string_view line);
extern const std::size_t transcript_line_padding;

}  // namespace korvane
