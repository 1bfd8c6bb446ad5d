#pragma once
// Acting on the companion plugin's artifacts: <claude dir>/korvane/artifacts/
// <sessionId>/<id>/<file>. Every path is built from checked segments only, and a
// version file is read only through the artifacts folder's descriptor walk.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/env_view.h"
#include "base/confined_files.h"

namespace korvane {

// artifact_text refuses files larger than this.
inline constexpr std::uint64_t kArtifactTextLimit = 8 * 1024 * 1024;
// "copy" reads the file on the event loop, where the clipboard is: at most this.
inline constexpr std::uint64_t kArtifactCopyLimit = 16 * 1024 * 1024;

// Refuses an empty segment, one holding '/' or '\', and one beginning with '.'
// with "bad path segment: <segment>".
std::expected<void, std::string> check_artifact_name(std::string_view segment);
// The session id and the artifact id must be valid ids (base/ids.h); a refused
// one answers "bad path segment: <id>".
std::expected<std::filesystem::path, std::string> artifact_dir(const std::filesystem::path& artifacts,
                                                               std::string_view session_id, std::string_view id);
// A version's file, opened through the artifacts folder's walk (base/confined_files.h).
struct ArtifactVersion {
  std::filesystem::path path;
  ConfinedFile file;
};
// "That version's file is missing." unless it is a regular file with one link,
// ours, reached from the artifacts folder without any link on the way.
std::expected<ArtifactVersion, std::string> artifact_file(const std::filesystem::path& artifacts,
                                                          std::string_view session_id, std::string_view id,
                                                          std::string_view file);

std::expected<std::string, std::string> artifact_text(const std::filesystem::path& artifacts,
                                                      std::string_view session_id, std::string_view id,
                                                      std::string_view file);

using ArtifactDone = std::function<void(std::expected<void, std::string>)>;
// "delete", "reveal", "open" or "copy" (pictures as pictures through the
// clipboard's image API, other files as text, both at most kArtifactCopyLimit).
// `done` is called exactly once: at once, or for "reveal" and "open" from
// another thread once the desktop has answered.
void artifact_action(App& app, const std::filesystem::path& artifacts, const std::string& session_id,
                     const std::string& id, const std::optional<std::string>& file, const std::string& action,
                     ArtifactDone done, const EnvView& env = EnvView::process());
}  // namespace korvane
