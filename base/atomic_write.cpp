#include "base/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "base/file_io.h"
#include "base/os_error.h"

namespace korvane {
namespace {

// Makes the rename itself durable; a folder that cannot be synced is no error.
void sync_folder(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<StagedFile, std::string> StagedFile::write(const std::filesystem::path& target, std::string_view bytes,
                                                         const std::filesystem::path& temp, StagingOptions options) {
  const auto file_mode = static_cast<mode_t>(options.mode.value_or(0600));
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, file_mode);
  if (fd < 0) return std::unexpected(last_os_error());
  auto fail = [&](int err) -> std::expected<StagedFile, std::string> {
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(err));
  };
  // A leftover temporary file keeps its old mode through O_TRUNC, and the umask
  // may have narrowed an explicit one: the mode is set whatever was there.
  if (::fchmod(fd, file_mode) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (!write_all(fd, bytes) || (options.sync && ::fsync(fd) != 0)) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  return StagedFile(target, temp, options.sync);
}

StagedFile::StagedFile(std::filesystem::path target, std::filesystem::path temp, bool sync)
    : target_(std::move(target)), temp_(std::move(temp)), sync_(sync) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), sync_(other.sync_), pending_(other.pending_) {
  other.pending_ = false;
}

StagedFile::~StagedFile() {
  if (pending_) ::unlink(temp_.c_str());
}

std::expected<void, std::string> StagedFile::commit() {
  pending_ = false;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    return std::unexpected(os_error_text(err));
  }
  if (sync_) sync_folder(target_);
  return {};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                   const std::filesystem::path& temp, std::optional<unsigned> mode) {
  auto staged = StagedFile::write(target, bytes, temp, {.mode = mode});
  if (!staged) return std::unexpected(staged.error());
  return staged->commit();
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return write_file_atomic(target, bytes, temp);
}

std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  // Parents made on the way are private as well (the Claude folder's korvane/
  // above its requests/): ones already there are left as they are.
  std::error_code ec;
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !std::filesystem::exists(folder.parent_path(), ec)) {
    (void)make_private_folder(folder.parent_path());
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(last_os_error());
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::unexpected(last_os_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(ENOTDIR));
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(last_os_error());
  }
  return {};
}

std::mutex& path_mutex(const std::filesystem::path& path) {
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> registry;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::absolute(path, ec);
  if (ec) key = path;
  const std::string name = key.lexically_normal().string();
  std::lock_guard lock(registry_lock);
  auto& slot = registry[name];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace korvane
