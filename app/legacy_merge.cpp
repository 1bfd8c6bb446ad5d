#include "app/legacy_merge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/folders.h"
#include "base/unique_fd.h"

namespace korvane {
namespace {

// The names in an open folder, read before anything is moved so that the
// listing does not change under the walk. None when the folder cannot be listed.
std::optional<std::vector<std::string>> list_names(int dir_fd) {
  const int copy = ::dup(dir_fd);
  if (copy < 0) return std::nullopt;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return std::nullopt;
  }
  // The copy shares its position with `dir_fd`, which an earlier listing may have
  // left at the end.
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Renames old/name to new/name only while nothing is there; a dangling link in the
// new folder counts as something and is never replaced.
void move_if_free(int old_fd, int new_fd, const char* name) {
  if (::renameat2(old_fd, name, new_fd, name, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) return;
  // File systems without RENAME_NOREPLACE: check, then rename.
  struct stat st {};
  if (::fstatat(new_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return;
  (void)::renameat(old_fd, name, new_fd, name);
}

// Merges the entries of the open old folder into the open new folder. False when
// the old folder could not be listed.
bool merge_open_dirs(int old_fd, int new_fd) {
  auto names = list_names(old_fd);
  if (!names) return false;
  for (const std::string& name : *names) {
    struct stat target {};
    if (::fstatat(new_fd, name.c_str(), &target, 0) != 0) {
      move_if_free(old_fd, new_fd, name.c_str());
      continue;
    }
    // The old entry's own status: a link to a folder is not a folder here, so the
    // walk never leaves the old tree.
    struct stat entry {};
    if (::fstatat(old_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(entry.st_mode) || !S_ISDIR(target.st_mode)) continue;
    UniqueFd sub_old(::openat(old_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd sub_new(::openat(new_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sub_old || !sub_new) continue;
    if (merge_open_dirs(sub_old.get(), sub_new.get())) {
      (void)::unlinkat(old_fd, name.c_str(), AT_REMOVEDIR);  // fails while anything is left
    }
  }
  return true;
}

}  // namespace

void merge_legacy_dir(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir) {
  // The old folder itself must be a real folder: a link there would move whatever
  // it points at.
  UniqueFd old_fd(::open(old_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!old_fd || !list_names(old_fd.get())) return;
  std::error_code ec;
  std::filesystem::create_directories(new_dir, ec);
  if (ec) return;
  UniqueFd new_fd(::open(new_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!new_fd) return;
  if (merge_open_dirs(old_fd.get(), new_fd.get())) (void)::rmdir(old_dir.c_str());
}

void merge_legacy_folders(const EnvView& env) {
  const auto claude = claude_dir(env);
  merge_legacy_dir(claude / kLegacySharedName, claude / "korvane");
  if (auto base = xdg_data_home(env)) merge_legacy_dir(*base / kLegacyBundleId, *base / kBundleId);
}

}  // namespace korvane
