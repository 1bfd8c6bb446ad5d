/*
 * Turns a list of output file paths into JSON entries holding the end of each file. A path must
 * first pass checks on its text, then an open that walks it folder by folder, then a check of the
 * opened file's type; size, time and content all come from that one descriptor. A path that fails
 * any step is dropped, and the rest keep their order.
 */
#include "agents/job_tails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/path_pieces.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace korvane {
namespace {

// The components of an absolute or relative path text; "." and empty pieces left out.
std::vector<std::string> components(std::string_view text) {
  std::vector<std::string> parts;
  for (std::string_view piece : path_pieces(text)) parts.emplace_back(piece);
  return parts;
}

// Compares whole components, so "/tmp/x" starts with "/tmp" but "/tmpfoo/x" does not, as a plain
// text comparison would claim.
bool starts_with_components(const std::string& path, std::string_view prefix) {
  if (prefix.empty() || prefix.front() != '/' || path.empty() || path.front() != '/') return false;
  const auto p = components(path), q = components(prefix);
  if (q.size() > p.size()) return false;
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

bool has_output_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // Only the last dot counts: "b1.output" passes, "b1.output.txt" does not, and neither does a
  // bare ".output", whose dot is at 0.
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "output";
}

// Opens an absolute path for reading one component at a time, refusing a
// symbolic link at every step, so no link can lead the read outside the
// temporary folders. A FIFO does not block the open.
int open_no_links(const std::vector<std::string>& parts) {
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_NOFOLLOW guards just the last component of a call, hence one openat per folder.
    const int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (next < 0) return -1;
    dir = next;
  }
  const int fd = ::openat(dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  return fd;
}

std::optional<json> job_tail(const std::string& path, const std::string& temp_dir) {
  const auto parts = components(path);
  // components() drops a trailing slash, so it has to be looked for in the text. The empty check
  // also protects parts.back() here and in open_no_links.
  if (parts.empty() || (!path.empty() && path.back() == '/')) return std::nullopt;
  const std::string& name = parts.back();
  if (name == ".." || !has_output_extension(name)) return std::nullopt;
  if (std::find(parts.begin(), parts.end(), "tasks") == parts.end()) return std::nullopt;
  if (!starts_with_components(path, "/tmp") && !starts_with_components(path, "/private/tmp") &&
      !starts_with_components(path, "/private/var/folders") && !starts_with_components(path, temp_dir)) {
    return std::nullopt;
  }
  if (path.find("..") != std::string::npos) return std::nullopt;

  UniqueFd fd(open_no_links(parts));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // Rejects the FIFOs and devices that the non-blocking open lets through.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A file of 10000 bytes is read from offset 1808, one of 100 bytes from 0.
  off_t offset = size > kJobTailBytes ? static_cast<off_t>(size - kJobTailBytes) : 0;
  std::string tail;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    tail.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  // Milliseconds since 1970: 12 s and 345678901 ns give 12345. Earlier times are raised to 0
  // before the unsigned cast.
  std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  if (modified < 0) modified = 0;

  json entry = json::object();
  entry["path"] = path;
  entry["size"] = size;
  entry["modifiedAt"] = static_cast<std::uint64_t>(modified);
  // The starting offset can fall inside a multi-byte character, so the bytes are made valid UTF-8
  // first.
  entry["tail"] = lossy_utf8(tail);
  return entry;
}

std::string system_temp_dir() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : dir.string();
}

}  // namespace

json job_tails(const std::vector<std::string>& paths, const std::string& temp_dir) {
  json out = json::array();
  for (const auto& path : paths) {
    if (auto entry = job_tail(path, temp_dir)) out.push_back(std::move(*entry));
  }
  return out;
}

json job_tails(const std::vector<std::string>& paths) { return job_tails(paths, system_temp_dir()); }
}  // namespace korvane
