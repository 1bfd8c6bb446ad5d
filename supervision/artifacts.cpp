#include "supervision/artifacts.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/folders.h"
#include "base/confined_files.h"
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

// Reads the opened file to its end, refused past `limit` bytes with `too_large`
// (a file that grows after it was opened is still caught by the limit).
std::expected<std::string, std::string> read_opened(ConfinedFile& file, std::uint64_t limit,
                                                    const std::string& too_large) {
  if (file.size > limit) return std::unexpected(too_large);
  std::string bytes;
  if (const int err = read_to_end(file.fd.get(), bytes, limit); err != 0) return std::unexpected(os_error_text(err));
  if (bytes.size() > limit) return std::unexpected(too_large);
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

std::expected<ArtifactVersion, std::string> artifact_file(const fs::path& artifacts, std::string_view session_id,
                                                          std::string_view id, std::string_view file) {
  auto dir = artifact_dir(artifacts, session_id, id);
  if (!dir) return std::unexpected(dir.error());
  if (auto ok = check_artifact_name(file); !ok) return std::unexpected(ok.error());
  // Walked from the folder's descriptor: a link (even to a file inside), a
  // second name of another file, a FIFO or a device is never read, whatever
  // is swapped in on the way.
  auto folder = ConfinedFolder::open(artifacts);
  if (!folder) return std::unexpected(std::string(kMissing));
  auto opened = folder->open_file({std::string(session_id), std::string(id), std::string(file)});
  if (!opened) return std::unexpected(std::string(kMissing));
  return ArtifactVersion{*dir / std::string(file), std::move(*opened)};
}

std::expected<std::string, std::string> artifact_text(const fs::path& artifacts, std::string_view session_id,
                                                      std::string_view id, std::string_view file) {
  auto version = artifact_file(artifacts, session_id, id, file);
  if (!version) return std::unexpected(version.error());
  auto bytes = read_opened(version->file, kArtifactTextLimit, "Too large to show inline; open it in its app.");
  if (!bytes) return std::unexpected(bytes.error());
  if (!is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

void artifact_action(App& app, const fs::path& artifacts, const std::string& session_id, const std::string& id,
                     const std::optional<std::string>& file, const std::string& action, ArtifactDone done,
                     const EnvView& env) {
  auto fail = [&](std::string error) { done(std::unexpected(std::move(error))); };
  if (action == "delete") {
    if (env.present("KORVANE_PREVIEW")) return done({});
    auto dir = artifact_dir(artifacts, session_id, id);
    if (!dir) return fail(dir.error());
    return done(remove_tree_within(artifacts, {session_id, id}));
  }
  if (action != "reveal" && action != "open" && action != "copy") return fail("unknown action " + action);
  if (!file) return fail("which version?");
  auto version = artifact_file(artifacts, session_id, id, *file);
  if (!version) return fail(version.error());

  auto& platform = app.platform;
  if (action == "reveal" || action == "open") {
    // Both answer when the desktop has: the loop never waits on the file
    // manager or on an application's start.
    if (action == "reveal") return platform.opener->reveal_async(version->path, std::move(done));
    // The default application is chosen from the bytes of the file just
    // checked; nothing opens the path again in this process.
    char head[4096];
    const ssize_t got = ::pread(version->file.fd.get(), head, sizeof head, 0);
    return platform.opener->open_file_async(version->path, std::string(head, got > 0 ? std::size_t(got) : 0),
                                            std::move(done));
  }
  // Read on the loop, so bounded: the clipboard lives there.
  auto bytes = read_opened(version->file, kArtifactCopyLimit, "Too large to copy; open it in its app.");
  if (!bytes) return fail(bytes.error());
  if (is_picture(*file)) {
    if (!platform.clipboard->set_image(*bytes)) return fail("copy failed");
    return done({});
  }
  done(platform.clipboard->set_text(lossy_utf8(*bytes)));
}
}  // namespace korvane
