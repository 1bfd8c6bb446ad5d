#include "services/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_io.h"

namespace korvane {

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string bytes;
  const bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_to_end(fd, bytes, limit) == 0 && bytes.size() <= limit;
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace korvane
