#include "platform/gtk/artifact_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace korvane::platform {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

std::unexpected<std::string> refuse(const char* why) { return std::unexpected(std::string(why)); }

// The part of `requested` after `prefix` + "/", or none.
std::optional<std::string_view> below(std::string_view requested, std::string_view prefix) {
  if (prefix.empty() || !requested.starts_with(prefix) || requested.size() <= prefix.size() + 1 ||
      requested[prefix.size()] != '/') {
    return std::nullopt;
  }
  return requested.substr(prefix.size() + 1);
}

}  // namespace

Result<ArtifactFolder> ArtifactFolder::open(const std::filesystem::path& root) {
  ArtifactFolder f;
  f.path_ = root.lexically_normal();
  std::string text = f.path_.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  f.path_ = text;
  f.dir_ = Fd(::open(text.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!f.dir_) return refuse(errno == ENOENT ? "not found" : "forbidden");
  char buf[PATH_MAX];
  if (::realpath(text.c_str(), buf)) f.real_ = buf;
  return f;
}

Result<OpenedArtifact> ArtifactFolder::open_file(std::string_view requested) const {
  if (requested.find('\0') != std::string_view::npos) return refuse("forbidden");
  auto rest = below(requested, path_.string());
  if (!rest) rest = below(requested, real_);
  if (!rest) return refuse("forbidden");
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= rest->size();) {
    std::size_t end = rest->find('/', start);
    if (end == std::string_view::npos) end = rest->size();
    std::string part(rest->substr(start, end - start));
    if (part.empty() || part == "." || part == "..") return refuse("forbidden");
    parts.push_back(std::move(part));
    start = end + 1;
  }
  Fd dir;
  int at = dir_.get();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return refuse(errno == ENOENT ? "not found" : "forbidden");
    dir = std::move(next);
    at = dir.get();
  }
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  Fd file(::openat(at, parts.back().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file) return refuse(errno == ENOENT ? "not found" : "forbidden");
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("forbidden");
  // A hard link can bring any file of this user inside; another user's file
  // was never written by our agents.
  if (st.st_nlink != 1 || st.st_uid != ::geteuid()) return refuse("forbidden");
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  OpenedArtifact out;
  out.fd = std::move(file);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.name = parts.back();
  return out;
}

}  // namespace korvane::platform
