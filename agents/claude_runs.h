#pragma once
// Runs of Claude Code's `claude` program and of the `git` and `gh` tools that new
// agents need. Each call blocks until its child has ended; none keeps state, and
// none is made while holding one of the application's locks unless its caller
// says so.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/process.h"

namespace korvane {

// Success: the child's standard output, decoded and trimmed. Failure: a sentence
// for the user, shown unchanged.
using RunOutcome = std::expected<std::string, std::string>;

// How long a listing of the agents may take before it counts as no list: the
// listing is made while the caller holds a lock or the event-loop thread.
inline constexpr std::chrono::seconds kAgentListLimit{20};

// The claude program (or the bare name "claude"), the login shell's PATH and the
// application's environment without its CLAUDE* variables (CLAUDE_CONFIG_DIR
// kept), without FORCE_COLOR and with NO_COLOR=1. No arguments, no folder.
ProcessSpec claude_command();

// Runs `command` with stdin from /dev/null; a child still running after
// `limit_seconds` is killed and reaped and gives "claude did not answer within N s.".
RunOutcome run_claude(ProcessSpec command, std::uint64_t limit_seconds);
// The same without a time limit.
RunOutcome run_checked(ProcessSpec command);

// The turn of a finished run into its outcome: stdout on exit 0; else the
// non-empty trimmed stdout and stderr joined by a line feed; else
// "claude exited with <status>".
RunOutcome claude_outcome(const std::expected<ProcessResult, std::string>& run);

// `claude agents --json --all` parsed as one JSON value; none when claude cannot be
// started, does not answer within the listing limit, or prints something else.
std::optional<json> claude_agents();

// Runs `program` (looked up on the login shell's PATH) in `folder` with the
// application's environment plus PATH, GH_PROMPT_DISABLED=1 and NO_COLOR=1.
// Errors: "<program>: <OS text>" when it cannot start; its trimmed stderr; else
// "<program> <args joined by blanks> failed".
RunOutcome run_tool(const std::filesystem::path& folder, std::string_view program,
                    const std::vector<std::string>& args);

// Whole standard output as one JSON value (white space around it allowed); none
// for anything else, and for a value nested deeper than kMaxJsonDepth.
std::optional<json> parse_whole_json(std::string_view text);

// Lossy UTF-8 decoding followed by Unicode white-space trimming.
std::string decode_trimmed(std::string_view bytes);

}  // namespace korvane
