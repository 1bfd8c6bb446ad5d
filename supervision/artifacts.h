#pragma once
// Acting on the companion plugin's artifacts: <claude dir>/korvane/artifacts/
// <sessionId>/<id>/<file>. Every path is built from checked segments only, and a
// version file must lie inside the artifacts folder after links are resolved.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/env_view.h"

namespace korvane {

// artifact_text refuses files larger than this.
inline constexpr std::uint64_t kArtifactTextLimit = 8 * 1024 * 1024;

// Refuses an empty segment, one holding '/' or '\', and one beginning with '.'
// with "bad path segment: <segment>".
std::expected<void, std::string> check_artifact_name(std::string_view segment);
// The session id and the artifact id must be valid ids (base/ids.h); a refused
// one answers "bad path segment: <id>".
std::expected<std::filesystem::path, std::string> artifact_dir(const std::filesystem::path& artifacts,
                                                               std::string_view session_id, std::string_view id);
// The version's file; "That version's file is missing." unless it is a regular
// file inside the artifacts folder.
std::expected<std::filesystem::path, std::string> artifact_file(const std::filesystem::path& artifacts,
                                                                std::string_view session_id, std::string_view id,
                                                                std::string_view file);

std::expected<std::string, std::string> artifact_text(const std::filesystem::path& artifacts,
                                                      std::string_view session_id, std::string_view id,
                                                      std::string_view file);

// "delete", "reveal", "open" or "copy" (pictures as pictures through the
// clipboard's image API, other files as text).
std::expected<void, std::string> artifact_action(App& app, const std::filesystem::path& artifacts,
                                                 const std::string& session_id, const std::string& id,
                                                 const std::optional<std::string>& file, const std::string& action,
                                                 const EnvView& env = EnvView::process());
}  // namespace korvane
