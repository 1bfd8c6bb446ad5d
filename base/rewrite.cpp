#include "base/rewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/os_error.h"

namespace korvane {
namespace fs = std::filesystem;

std::expected<std::optional<fs::path>, std::string> keep_aside(const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) return std::optional<fs::path>();
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = target;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    // link then unlink never replaces a copy kept meanwhile under that name.
    if (::link(target.c_str(), aside.c_str()) != 0) {
      if (errno == EEXIST) continue;
      if (::rename(target.c_str(), aside.c_str()) != 0) return std::unexpected(last_os_error());
    } else if (::unlink(target.c_str()) != 0) {
      return std::unexpected(last_os_error());
    }
    std::fprintf(stderr, "%s could not be read; kept as %s\n", target.c_str(), aside.c_str());
    return std::optional<fs::path>(aside);
  }
  return std::unexpected(target.string() + " could not be kept aside: too many kept copies");
}

std::expected<std::optional<json>, std::string> read_for_rewrite(const fs::path& target, bool (*accept)(const json&)) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<json>();
  auto value = read_json_file(target);
  if (value && accept(*value)) return value;
  auto kept = keep_aside(target);
  if (!kept) return std::unexpected(kept.error());
  return std::optional<json>();
}

}  // namespace korvane
