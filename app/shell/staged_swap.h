#pragma once
// The swap of a staged build at quit. Korvane is installed as a folder
// `Korvane/` holding `bin/korvane`; the updater stages a complete new folder
// `Korvane.new` beside it with a manifest `.korvane-build.json`:
//   {"version": "<text>", "files": {"<relative path>": "<sha256 hex>", ...}}
// listing every file of the build (bin/korvane among them). At exit the staged
// folder is checked against its manifest; only then a detached script waits for
// this process to end, moves the old build aside, moves the new one in, rolls
// back when that fails, removes the old build and starts the new one.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

inline constexpr const char* kStagedManifest = ".korvane-build.json";

// The install folder when `exe` is <install>/bin/korvane in a folder named
// "Korvane"; none otherwise (a build folder, a system package).
std::optional<std::filesystem::path> install_folder_of(const std::filesystem::path& exe);

// Checks the staged folder against its manifest: every listed file present, a
// regular file inside the folder, with the listed SHA-256; bin/korvane listed and
// executable. The error names the first fault.
std::expected<void, std::string> verify_staged_build(const std::filesystem::path& staged);

// The script text; arguments: install folder, staged folder, process id to wait
// for, and how many 0.1 s waits to allow (600 in the application).
const char* swap_script();

// Starts the swap when a staged build is there and verifies; logs to
// <log dir>/install.log. Never fails the exit: problems are logged and skipped.
void start_staged_swap(const std::filesystem::path& exe, const std::optional<std::filesystem::path>& log_dir);

}  // namespace korvane
