#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "base/os_error.h"
#include "base/text.h"

namespace korvane {

namespace {

// open_regular, with the errno of a failed open in `open_errno` (0 otherwise).
std::expected<UniqueFd, std::string> open_regular_noting(const std::filesystem::path& path, bool follow_links,
                                                         int& open_errno) {
  open_errno = 0;
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) {
    open_errno = errno;
    return std::unexpected(os_error_text(open_errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_os_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  return fd;
}

std::expected<std::string, std::string> read_opened(int fd, std::size_t limit) {
  // A file already past the limit is refused by its size, unread: a huge file
  // costs no time and no memory.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
    return std::unexpected(too_large_text(limit));
  }
  std::string text;
  if (const int err = read_to_end(fd, text, limit); err != 0) return std::unexpected(os_error_text(err));
  if (text.size() > limit) return std::unexpected(too_large_text(limit));
  return text;
}

}  // namespace

FolderScan::FolderScan(const std::filesystem::path& folder) : dir_(::opendir(folder.c_str())) {}

FolderScan::FolderScan(const FolderScan& parent, const std::string& name) {
  if (!parent.opened()) return;
  const int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  dir_ = ::fdopendir(fd);
  if (!dir_) ::close(fd);
}

FolderScan::~FolderScan() {
  if (dir_) ::closedir(dir_);
}

int FolderScan::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

const char* FolderScan::next() {
  if (!dir_) return nullptr;
  while (const dirent* entry = ::readdir(dir_)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return entry->d_name;
  }
  return nullptr;
}

std::expected<UniqueFd, std::string> open_regular(const std::filesystem::path& path, bool follow_links) {
  int open_errno = 0;
  return open_regular_noting(path, follow_links, open_errno);
}

std::expected<std::optional<std::string>, std::string> read_regular_file_if_any(const std::filesystem::path& path,
                                                                                std::size_t limit) {
  int open_errno = 0;
  auto fd = open_regular_noting(path, true, open_errno);
  if (!fd) {
    if (open_errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(fd.error());
  }
  auto text = read_opened(fd->get(), limit);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  auto fd = open_regular(path);
  if (!fd) return std::unexpected(fd.error());
  return read_opened(fd->get(), limit);
}

std::expected<void, std::string> check_folder_readable(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd || errno == ENOENT || errno == ENOTDIR) return {};
  return std::unexpected(last_os_error());
}

namespace {

// Empties the folder open as `dir` (consumed), never following a link.
int empty_folder(int dir) {
  DIR* listing = ::fdopendir(dir);
  if (listing == nullptr) {
    const int err = errno;
    ::close(dir);
    return err;
  }
  int err = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::unlinkat(::dirfd(listing), name.c_str(), 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) {
      err = errno;
      break;
    }
    const int sub = ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0 || (err = empty_folder(sub)) != 0) {
      if (sub < 0) err = errno;
      break;
    }
    if (::unlinkat(::dirfd(listing), name.c_str(), AT_REMOVEDIR) != 0) {
      err = errno;
      break;
    }
    ::rewinddir(listing);  // entries may move while the listing is changed
  }
  ::closedir(listing);
  return err;
}

}  // namespace

std::expected<void, std::string> remove_tree_within(const std::filesystem::path& root,
                                                    const std::vector<std::string>& parts) {
  if (parts.empty()) return std::unexpected(os_error_text(EINVAL));
  for (const auto& part : parts) {
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
      return std::unexpected(os_error_text(EINVAL));
    }
  }
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(last_os_error());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(last_os_error());
    dir = std::move(next);
  }
  const std::string& last = parts.back();
  struct stat st {};
  if (::fstatat(dir.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_os_error());
  if (S_ISDIR(st.st_mode)) {
    const int sub = ::openat(dir.get(), last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return std::unexpected(last_os_error());
    if (const int err = empty_folder(sub); err != 0) return std::unexpected(os_error_text(err));
    if (::unlinkat(dir.get(), last.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(last_os_error());
    return {};
  }
  if (::unlinkat(dir.get(), last.c_str(), 0) != 0) return std::unexpected(last_os_error());
  return {};
}

int read_to_end(int fd, std::string& into, std::size_t limit) {
  char buffer[65536];
  std::size_t total = 0;
  while (total <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    into.append(buffer, static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
  }
  return 0;
}

std::optional<std::string> read_file_tail(const std::filesystem::path& path, std::size_t bytes) {
  auto fd = open_regular(path);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t take = std::min(size, bytes);
  std::string data(take, '\0');
  std::size_t got = 0;
  while (got < take) {
    const ssize_t n = ::pread(fd->get(), data.data() + got, take - got, static_cast<off_t>(size - take + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // the file shrank since fstat
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return lossy_utf8(data);
}

bool same_file_version(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> real_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  ::free(resolved);
  return out;
}

std::string too_large_text(std::size_t limit) { return "file larger than " + std::to_string(limit) + " bytes"; }

void log_skipped_file(const std::string& path, std::uint64_t size, std::string_view why) {
  static std::mutex lock;
  static std::set<std::pair<std::string, std::uint64_t>> logged;
  {
    std::lock_guard guard(lock);
    if (!logged.emplace(path, size).second) return;
  }
  std::fprintf(stderr, "%s skipped: %.*s\n", path.c_str(), static_cast<int>(why.size()), why.data());
}

}  // namespace korvane
