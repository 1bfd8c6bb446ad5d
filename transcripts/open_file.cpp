#include "transcripts/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace korvane {

std::optional<OpenFile> OpenFile::open(const std::filesystem::path& path) {
  auto opened = open_regular(path);
  if (!opened) return std::nullopt;
  const int fd = opened->release();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  return OpenFile(fd, FileIdentity{st.st_dev, st.st_ino}, static_cast<std::uint64_t>(st.st_size));
}

OpenFile::OpenFile(OpenFile&& other) noexcept : fd_(other.fd_), identity_(other.identity_), size_(other.size_) {
  other.fd_ = -1;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> OpenFile::read_at(std::uint64_t offset, char* buffer, std::size_t n) const {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace korvane
