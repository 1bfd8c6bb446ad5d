#pragma once
// The application's side of the keep-awake helper's socket: one connection, one
// request line, one reply line.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "base/json.h"

namespace korvane {

inline constexpr const char* kHelperSocket = "/var/run/com.korvane.helper.sock";
// Where the helper keeps a socket for the user at the console, in a folder of
// theirs alone: <folder>/<uid>/helper.sock. Another user cannot reach it, so
// no flood of theirs stands between that user and the helper.
inline constexpr const char* kHelperUserSockets = "/var/run/korvane-helper";

// This user's own socket when the helper keeps one, else `shared`.
std::filesystem::path helper_socket_for_user(const std::filesystem::path& shared,
                                             const std::filesystem::path& user_sockets = kHelperUserSockets);

// Sends `request` (compact, members in byte order) and returns the reply when its
// `ok` is true; otherwise its `error` text, "helper error", or the system's text
// for a failed connect, write or read (each read and write waits at most
// `timeout`).
std::expected<json, std::string> helper_request(const json& request,
                                                const std::filesystem::path& socket = kHelperSocket,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace korvane
