#include "supervision/artifacts.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/folders.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/os_error.h"
#include "base/text.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMissing = "That version's file is missing.";

bool is_picture(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "tif" || ext == "tiff";
}

// Reads at most `limit` + 1 bytes, so a file that grows after its size was read
// is still caught by the limit.
std::expected<std::string, std::string> read_bytes(const fs::path& path, std::uint64_t limit) {
  auto fd = open_regular(path);
  if (!fd) return std::unexpected(fd.error());
  std::string bytes;
  if (const int err = read_to_end(fd->get(), bytes, limit); err != 0) return std::unexpected(os_error_text(err));
  return bytes;
}

}  // namespace

std::expected<void, std::string> check_artifact_name(std::string_view segment) {
  if (segment.empty() || segment.find('/') != std::string_view::npos || segment.find('\\') != std::string_view::npos ||
      segment.front() == '.' || segment.find('\0') != std::string_view::npos) {
    return std::unexpected("bad path segment: " + std::string(segment));
  }
  return {};
}

std::expected<fs::path, std::string> artifact_dir(const fs::path& artifacts, std::string_view session_id,
                                                  std::string_view id) {
  // Both name folders: held to the one id rule (no dot, no link trick, no line
  // break), with the segment sentence.
  for (std::string_view segment : {session_id, id}) {
    if (!is_valid_id(segment)) return std::unexpected("bad path segment: " + std::string(segment));
  }
  return artifacts / std::string(session_id) / std::string(id);
}

std::expected<fs::path, std::string> artifact_file(const fs::path& artifacts, std::string_view session_id,
                                                   std::string_view id, std::string_view file) {
  auto dir = artifact_dir(artifacts, session_id, id);
  if (!dir) return dir;
  if (auto ok = check_artifact_name(file); !ok) return std::unexpected(ok.error());
  const fs::path path = *dir / std::string(file);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(std::string(kMissing));
  // A link planted in an artifact's folder must not lead outside the artifacts.
  auto real = real_path(path);
  auto root = real_path(artifacts);
  if (!real || !root || !real->starts_with(*root + "/")) return std::unexpected(std::string(kMissing));
  return path;
}

std::expected<std::string, std::string> artifact_text(const fs::path& artifacts, std::string_view session_id,
                                                      std::string_view id, std::string_view file) {
  auto path = artifact_file(artifacts, session_id, id, file);
  if (!path) return std::unexpected(path.error());
  const std::string too_large = "Too large to show inline; open it in its app.";
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kArtifactTextLimit) {
    return std::unexpected(too_large);
  }
  auto bytes = read_bytes(*path, kArtifactTextLimit);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kArtifactTextLimit) return std::unexpected(too_large);
  if (!is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

std::expected<void, std::string> artifact_action(App& app, const fs::path& artifacts, const std::string& session_id,
                                                 const std::string& id, const std::optional<std::string>& file,
                                                 const std::string& action, const EnvView& env) {
  if (action == "delete") {
    if (env.present("KORVANE_PREVIEW")) return {};
    auto dir = artifact_dir(artifacts, session_id, id);
    if (!dir) return std::unexpected(dir.error());
    return remove_tree_within(artifacts, {session_id, id});
  }
  if (action != "reveal" && action != "open" && action != "copy") {
    return std::unexpected("unknown action " + action);
  }
  if (!file) return std::unexpected(std::string("which version?"));
  auto path = artifact_file(artifacts, session_id, id, *file);
  if (!path) return std::unexpected(path.error());

  auto& platform = app.platform;
  if (action == "reveal" || action == "open") {
    auto done = action == "reveal" ? platform.opener->reveal(*path) : platform.opener->open_path(*path);
    if (!done) return std::unexpected(done.error());
    return {};
  }
  auto bytes = read_bytes(*path, UINT64_MAX - 1);
  if (!bytes) return std::unexpected(bytes.error());
  if (is_picture(*file)) {
    if (!platform.clipboard->set_image(*bytes)) return std::unexpected(std::string("copy failed"));
    return {};
  }
  if (auto copied = platform.clipboard->set_text(lossy_utf8(*bytes)); !copied) {
    return std::unexpected(copied.error());
  }
  return {};
}
}  // namespace korvane
