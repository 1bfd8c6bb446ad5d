#pragma once
// What every workspace script runs with: the workspace variables and the
// workspace's port, handed out once per workspace and remembered in ports.json.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/env_view.h"
#include "app/events.h"
#include "platform/events.h"

namespace korvane {

inline constexpr const char* kPortsFile = "ports.json";
// Ports are handed out ten apart from here, 1000 of them (the last is 65090).
inline constexpr std::uint16_t kFirstPort = 55100;
inline constexpr std::uint16_t kPortStep = 10;
inline constexpr int kPortCount = 1000;

// The last normal component of a path's text: "" for "/", for a path ending in
// "..", and for the empty path.
std::string last_component(std::string_view text);

// Lower-case ASCII letters and digits with single '-' between runs of anything
// else, at most 48 characters, no '-' at either end; may be empty.
std::string slugify(std::string_view text);

// The workspace's port: its entry of ports.json, else the first free port of the
// scheme (55100 when all are taken), stored for next time. Allocations are
// serialised within the process. A ports.json that exists but cannot be read is
// never replaced: the port is then computed from an empty table and not stored.
std::uint16_t workspace_port(const std::filesystem::path& workspace, const EnvView& env = EnvView::process());

// The twelve workspace variables: CONDUCTOR_ and KORVANE_ forms of WORKSPACE_NAME,
// WORKSPACE_PATH, ROOT_PATH, DEFAULT_BRANCH, PORT and IS_LOCAL, in that order.
std::vector<std::pair<std::string, std::string>> script_env(const std::filesystem::path& workspace,
                                                            const EnvView& env = EnvView::process());

// Announces a script run's progress to every window of the page.
inline constexpr const char* kScriptEvent = events::kScript;

// Sends {kind, workspace, state, log} (in that order) as korvane://script.
void emit_script_event(platform::Emitter* events, std::string_view kind, std::string_view workspace,
                       std::string_view state, const std::filesystem::path& log);

// The log of a workspace's script of one kind: <data>/scripts/<slug>-<kind>.log.
std::filesystem::path script_log_path(const std::filesystem::path& data, std::string_view kind,
                                      const std::filesystem::path& workspace);

// Runs `command` with `$SHELL -lc` (else /bin/sh) in the workspace with the workspace
// variables, standard output and standard error into one log in a folder only the
// user can read, and blocks until it ends. Sends "running" once the log is open,
// then "done" or "failed" (also when the shell cannot be started). Errors: "no app
// data dir", the system's text, or "The {kind} script failed (log: {path})".
std::expected<void, std::string> run_script(platform::Emitter* events, std::string_view kind,
                                            const std::string& command, const std::filesystem::path& workspace,
                                            const EnvView& env = EnvView::process());

// The setup script of the folder's repository run in the folder's checkout: the
// body of the page's "Run setup". Errors: "Not a git repository.", "This repo has
// no setup script.", or the error of run_script.
std::expected<void, std::string> run_setup_script(platform::Emitter* events, const std::string& cwd,
                                                  const EnvView& env = EnvView::process());

// The setup script of a freshly made worktree, when its repository has one; the
// outcome reaches the user through the events and the log only.
void setup_new_worktree(platform::Emitter* events, const std::filesystem::path& folder,
                        const EnvView& env = EnvView::process());

}  // namespace korvane
