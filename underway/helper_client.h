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

// Sends `request` (compact, members in byte order) and returns the reply when its
// `ok` is true; otherwise its `error` text, "helper error", or the system's text
// for a failed connect, write or read (each read and write waits at most
// `timeout`).
std::expected<json, std::string> helper_request(const json& request,
                                                const std::filesystem::path& socket = kHelperSocket,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace korvane
