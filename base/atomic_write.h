#pragma once
// Atomic file replacement: write a temporary file in the target's folder, then
// rename it over the target. The temporary name is the caller's (each file has
// its own rule, e.g. "<name>.json.tmp" or ".<id>.json.tmp").
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Writes `bytes` to `temp` (created or truncated, mode 0644 before umask unless
// `mode` is given), flushes it, renames it to `target`. On failure the temporary
// file is removed and the OS error text ("<strerror> (os error N)") is returned;
// the target is untouched.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                   const std::filesystem::path& temp,
                                                   std::optional<unsigned> mode = std::nullopt);

// `write_file_atomic` with the temporary "<target>.tmp".
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// A process-wide mutex per path (the path as given, made absolute lexically), for
// read-modify-write of files the application itself rewrites. Never freed.
std::mutex& path_mutex(const std::filesystem::path& path);

}  // namespace korvane
