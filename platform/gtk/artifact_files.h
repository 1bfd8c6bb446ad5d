#pragma once
// Opening artifact files for the desktop host without trusting paths twice.
// The artifacts folder is opened once (never through a link); a request is walked
// component by component from that folder's descriptor without following links,
// the file is opened once without blocking, and the opened file itself is
// checked: a regular file with a single link, owned by this user. A FIFO, device
// or link swapped in at any moment is refused and can never hang the caller.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace korvane::platform {

// An open descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct OpenedArtifact {
  Fd fd;
  std::uint64_t size = 0;
  std::string name;  // the last path component, for the content type
};

class ArtifactFolder {
 public:
  // Opens `root` once; refused when it is a link or not a folder.
  static Result<ArtifactFolder> open(const std::filesystem::path& root);

  const std::filesystem::path& path() const { return path_; }

  // `requested` is an absolute path inside the folder (as the page builds it).
  // Errors: "forbidden" or "not found".
  Result<OpenedArtifact> open_file(std::string_view requested) const;

 private:
  std::filesystem::path path_;  // as given
  std::string real_;            // its resolved form, also accepted as a prefix
  Fd dir_;
};

}  // namespace korvane::platform
