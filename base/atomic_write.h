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

struct StagingOptions {
  std::optional<unsigned> mode;  // the file's mode; 0600 when none
  bool sync = true;              // flush the file, and the folder after the rename, to disk
};

// A temporary file written in full, not yet renamed over its target. For writers
// that must check something between the write and the rename (that nobody else
// changed the target, that the program is not quitting). Dropped uncommitted, the
// temporary file is removed and the target stays as it was.
class StagedFile {
 public:
  // Writes `bytes` to `temp` (created or truncated, never through a link there).
  // The error is the OS's ("<strerror> (os error N)"); nothing is left behind.
  static std::expected<StagedFile, std::string> write(const std::filesystem::path& target, std::string_view bytes,
                                                      const std::filesystem::path& temp, StagingOptions options = {});
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();
  // Renames the temporary file over the target; on failure it is removed.
  std::expected<void, std::string> commit();

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path temp, bool sync);
  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool sync_ = true;
  bool pending_ = true;
};

// Writes `bytes` to `temp` (created or truncated, then given `mode`: by default
// 0600, as what the program keeps can hold prompts and no other user may read
// it), flushes it, renames it to `target`. On failure the temporary
// file is removed and the OS error text ("<strerror> (os error N)") is returned;
// the target is untouched.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                   const std::filesystem::path& temp,
                                                   std::optional<unsigned> mode = std::nullopt);

// `write_file_atomic` with the temporary "<target>.tmp".
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Creates `folder` (its missing parents as usual) so that only the user may enter
// it, mode 0700; a folder of the user's that exists with wider rights is
// narrowed. The error is the system's sentence.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

// A process-wide mutex per path (the path as given, made absolute lexically), for
// read-modify-write of files the application itself rewrites. Never freed.
std::mutex& path_mutex(const std::filesystem::path& path);

}  // namespace korvane
