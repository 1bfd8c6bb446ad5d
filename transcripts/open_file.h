#pragma once
// A file opened for reading at given offsets, with the identity and size it had
// when opened. Used by the readers of transcripts, which follow files that grow.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "transcripts/turns.h"

namespace korvane {

class OpenFile {
 public:
  // None when the file cannot be opened, is not a regular file, or its metadata
  // cannot be read.
  static std::optional<OpenFile> open(const std::filesystem::path& path);
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();

  const FileIdentity& identity() const { return identity_; }
  std::uint64_t size() const { return size_; }
  // Reads up to `n` bytes at `offset`: the number read (0 at the end), none on error.
  std::optional<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t n) const;

 private:
  OpenFile(int fd, FileIdentity identity, std::uint64_t size) : fd_(fd), identity_(identity), size_(size) {}
  int fd_;
  FileIdentity identity_;
  std::uint64_t size_;
};

}  // namespace korvane
