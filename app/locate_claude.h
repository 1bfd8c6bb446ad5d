#pragma once
// Finding the user's terminal PATH and the `claude` program on it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/env_view.h"
#include "base/environment.h"

namespace korvane {

// How long the login shell may take to print its PATH before it is killed and the
// fallback list is used instead.
inline constexpr std::chrono::milliseconds kLoginShellTimeLimit{5000};

// The usual folders that always end the PATH: <home>/.local/bin, <home>/.claude/local,
// /opt/homebrew/bin, /usr/local/bin, /usr/bin, /bin (home empty when unknown).
std::string fallback_path(const std::optional<std::string>& home);

// The shell asked for the PATH: SHELL when present, not empty and valid UTF-8, else
// the password database's shell, else /bin/zsh.
std::string login_shell_program(const EnvView& env);

// Runs `shell -ilc 'printf %s "$PATH"'` with `child_env`, stdin empty, killed at
// `time_limit`; gives the last output line trimmed, ":" and the fallback list, or the
// fallback list alone when the shell fails, times out, prints invalid UTF-8 or nothing.
std::string compute_login_shell_path(const std::string& shell, const std::optional<std::string>& home,
                                     const Environment& child_env,
                                     std::chrono::milliseconds time_limit = kLoginShellTimeLimit);

// The login shell's PATH, asked once per process; concurrent first callers wait for
// the one query.
const std::string& login_shell_path();
// Starts the queries of the PATH and of the environment on a detached thread so
// that the first caller on the event-loop thread finds the values ready.
void warm_login_shell_path();

using EnvPairsList = std::vector<std::pair<std::string, std::string>>;
// The variables the login shell exports once its start-up files ran: `shell -ilc`
// printing a marker, then `env -0`, with `child_env`, stdin empty, killed at
// `time_limit`. Empty when the shell fails, times out or prints no marker.
EnvPairsList compute_login_shell_environment(const std::string& shell, const Environment& child_env,
                                             std::chrono::milliseconds time_limit = kLoginShellTimeLimit);
// The variables of `env -0` output after its marker (entries without a name are skipped).
EnvPairsList parse_shell_environment(std::string_view output);
// The login shell's variables, asked once per process.
const EnvPairsList& login_shell_environment();
// `app` with the login shell's variables laid over it, as a start from the user's
// terminal sees them (a gateway's ANTHROPIC_BASE_URL set in a start-up file, say).
// Left out: what describes the shell itself (PWD, OLDPWD, SHLVL, _), PATH (the
// login-shell PATH is set on its own) and CLAUDE_CONFIG_DIR (the folder the
// application reads is the one its children use).
Environment with_login_shell_variables(Environment app, const EnvPairsList& shell);

// The first regular file `<piece>/claude` along `path_value` (empty pieces skipped),
// else the most recently modified copy that an editor extension installed under
// `home` (equal times: the greater path); none when there is neither.
std::optional<std::filesystem::path> find_claude_in(const std::string& path_value,
                                                    const std::optional<std::string>& home);
// find_claude_in(login_shell_path(), home folder), looked for afresh at every call.
std::optional<std::filesystem::path> find_claude();

// Names of variables in `env` beginning with "CLAUDE", except exactly
// "CLAUDE_CONFIG_DIR", in environment order: a `claude` child must not inherit them.
std::vector<std::string> claude_env_to_remove(const Environment& env);
std::vector<std::string> claude_env_to_remove();

}  // namespace korvane
