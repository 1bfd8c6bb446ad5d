#include "base/confined_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

namespace korvane {
namespace {

std::unexpected<std::string> refuse(const char* why) { return std::unexpected(std::string(why)); }

const char* refusal_of(int err) { return err == ENOENT ? kConfinedNotFound : kConfinedForbidden; }

// The part of `requested` after `prefix` + "/", or none.
std::optional<std::string_view> below(std::string_view requested, std::string_view prefix) {
  if (prefix.empty() || !requested.starts_with(prefix) || requested.size() <= prefix.size() + 1 ||
      requested[prefix.size()] != '/') {
    return std::nullopt;
  }
  return requested.substr(prefix.size() + 1);
}

}  // namespace

std::expected<ConfinedFolder, std::string> ConfinedFolder::open(const std::filesystem::path& root) {
  ConfinedFolder f;
  f.path_ = root.lexically_normal();
  std::string text = f.path_.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  f.path_ = text;
  f.dir_.reset(::open(text.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!f.dir_) return refuse(refusal_of(errno));
  char buf[PATH_MAX];
  if (::realpath(text.c_str(), buf)) f.real_ = buf;
  return f;
}

std::expected<ConfinedFile, std::string> ConfinedFolder::open_file(std::string_view requested) const {
  if (requested.find('\0') != std::string_view::npos) return refuse(kConfinedForbidden);
  auto rest = below(requested, path_.string());
  if (!rest) rest = below(requested, real_);
  if (!rest) return refuse(kConfinedForbidden);
  std::vector<std::string> names;
  for (std::size_t start = 0; start <= rest->size();) {
    std::size_t end = rest->find('/', start);
    if (end == std::string_view::npos) end = rest->size();
    names.emplace_back(rest->substr(start, end - start));
    start = end + 1;
  }
  return open_file(names);
}

std::expected<ConfinedFile, std::string> ConfinedFolder::open_file(const std::vector<std::string>& names) const {
  if (names.empty()) return refuse(kConfinedForbidden);
  for (const auto& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      return refuse(kConfinedForbidden);
    }
  }
  UniqueFd dir;
  int at = dir_.get();
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    UniqueFd next(::openat(at, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return refuse(refusal_of(errno));
    dir = std::move(next);
    at = dir.get();
  }
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  UniqueFd file(::openat(at, names.back().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file) return refuse(refusal_of(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(kConfinedForbidden);
  // A hard link can bring any file of this user inside; another user's file
  // was never written by our agents.
  if (st.st_nlink != 1 || st.st_uid != ::geteuid()) return refuse(kConfinedForbidden);
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  ConfinedFile out;
  out.fd = std::move(file);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.name = names.back();
  return out;
}

}  // namespace korvane
