#pragma once
// What every workspace script runs with: the workspace variables and the
// workspace's port, handed out once per workspace and remembered in ports.json.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/env_view.h"

namespace korvane {

inline constexpr const char* kPortsFile = "ports.json";
// Ports are handed out ten apart from here, 1000 of them (the last is 65090).
inline constexpr std::uint16_t kFirstPort = 55100;
inline constexpr std::uint16_t kPortStep = 10;
inline constexpr int kPortCount = 1000;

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

}  // namespace korvane
