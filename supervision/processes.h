#pragma once
// Claude Code processes seen from outside: the process table, the test that tells
// an interactive `claude` session from the helper processes the program also runs,
// working folders, and the application a session runs in (found by walking up its
// parents). On Linux the table and folders come from /proc; the `ps` and `lsof`
// output parsers are kept for hosts that have only those tools.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct ClaudeProcess {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::string command;  // the command line's words joined by single blanks
  bool operator==(const ClaudeProcess&) const = default;
};

struct ProcessTable {
  std::vector<ClaudeProcess> rows;  // in pid order
  std::map<std::uint32_t, std::size_t> by_pid;
  const ClaudeProcess* find(std::uint32_t pid) const;
  static ProcessTable from(std::vector<ClaudeProcess> rows);
};

// Output of `ps -axww -o pid=,ppid=,command=`: lines whose first two words are
// decimal 32-bit numbers (one leading '+' allowed); the rest is the command.
std::vector<ClaudeProcess> parse_ps(std::string_view text);
// A decimal unsigned 32-bit number with one optional leading '+' (process ids,
// hours and minutes of schedules).
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
bool is_interactive_claude(std::string_view command);
// Output of `lsof -a -d cwd -Fn -p <pids>`: pid -> working folder.
std::map<std::uint32_t, std::string> parse_lsof(std::string_view text);
// The application hosting `process`: a terminal's name, an editor's name for its
// extension, or the editor's name followed by " terminal"; "Terminal" when the
// walk up at most 12 ancestors finds none.
std::string host_application(const ClaudeProcess& process, const ProcessTable& table);

// Every process of /proc (kernel threads give an empty command).
ProcessTable read_proc_table(const std::string& proc_root = "/proc");
// The working folders of `pids` from /proc/<pid>/cwd; unreadable ones are left out.
std::map<std::uint32_t, std::string> proc_working_folders(const std::vector<std::uint32_t>& pids,
                                                          const std::string& proc_root = "/proc");

// Whether a process with this id exists, by signal 0. Only ids in 2..INT_MAX are
// asked about: 0, 1 and values that wrap to negative ids would address process
// groups or init.
bool process_exists(std::uint64_t pid);

}  // namespace korvane
