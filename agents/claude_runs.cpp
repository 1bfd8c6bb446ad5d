#include "agents/claude_runs.h"

#include <fmt/format.h>

#include "agents/agent_list.h"
#include "agents/host.h"
#include "base/text.h"

namespace korvane {

std::string decode_trimmed(std::string_view bytes) { return trim(lossy_utf8(bytes)); }

ProcessSpec claude_command() {
  const auto host = agent_host();
  ProcessSpec proc;
  const auto found = host->find_claude();
  proc.program = found ? lossy_utf8(found->string()) : std::string("claude");
  proc.env = host->environment();
  proc.env.set("PATH", host->login_shell_path());
  for (const auto& name : claude_variables_to_remove(proc.env)) proc.env.remove(name);
  proc.env.remove("FORCE_COLOR");
  proc.env.set("NO_COLOR", "1");
  return proc;
}

RunOutcome claude_outcome(const std::expected<ProcessResult, std::string>& run) {
  if (!run) return std::unexpected(run.error());
  const std::string out = decode_trimmed(run->out);
  if (run->success()) return out;
  const std::string err = decode_trimmed(run->err);
  std::string sentence = out;
  if (!err.empty()) {
    if (!sentence.empty()) sentence += '\n';
    sentence += err;
  }
  if (sentence.empty()) sentence = fmt::format("claude exited with {}", run->status_text());
  return std::unexpected(sentence);
}

RunOutcome run_claude(ProcessSpec command, std::uint64_t limit_seconds) {
  command.stdin_data.reset();
  command.time_limit = std::chrono::seconds(limit_seconds);
  const auto run = run_process(command);
  if (run && run->timed_out) {
    return std::unexpected(fmt::format("claude did not answer within {} s.", limit_seconds));
  }
  return claude_outcome(run);
}

RunOutcome run_checked(ProcessSpec command) {
  command.stdin_data.reset();
  command.time_limit.reset();
  return claude_outcome(run_process(command));
}

std::optional<json> parse_whole_json(std::string_view text) {
  json value = parse_json(text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<json> claude_agents() {
  ProcessSpec command = claude_command();
  command.args = {"agents", "--json", "--all"};
  command.time_limit = kAgentListLimit;
  const auto run = run_process(command);
  if (!run || run->timed_out) return std::nullopt;
  auto list = parse_whole_json(run->out);
  return list ? checked_agents(std::move(*list)) : std::nullopt;
}

RunOutcome run_tool(const std::filesystem::path& folder, std::string_view program,
                    const std::vector<std::string>& args) {
  const auto host = agent_host();
  ProcessSpec proc;
  proc.program = std::string(program);
  proc.args = args;
  proc.env = host->environment();
  proc.env.set("PATH", host->login_shell_path());
  proc.env.set("GH_PROMPT_DISABLED", "1");
  proc.env.set("NO_COLOR", "1");
  proc.cwd = folder;
  const auto run = run_process(proc);
  if (!run) return std::unexpected(fmt::format("{}: {}", program, run.error()));
  if (run->success()) return decode_trimmed(run->out);
  std::string err = decode_trimmed(run->err);
  if (!err.empty()) return std::unexpected(err);
  return std::unexpected(fmt::format("{} {} failed", program, fmt::join(args, " ")));
}

}  // namespace korvane
