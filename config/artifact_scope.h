#pragma once
// Local files served to the page (artifact views) are confined to the artifacts
// folder of the shared folder: <claude dir>/korvane/artifacts.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

// Resolves `requested` (an absolute path, as the page builds it from an
// artifact's folder and file name) with realpath and answers it when the result
// is a regular file strictly inside the realpath of `artifacts_root`. Links that
// lead outside, "..", missing files and folders are all refused ("not found" or
// "forbidden"), so a request can never read anything else.
std::expected<std::filesystem::path, std::string> resolve_artifact(const std::filesystem::path& artifacts_root,
                                                                   std::string_view requested);

// The Content-Security-Policy both hosts send with an artifact file. An html
// artifact runs its own scripts (inline, or from a few public CDNs) sandboxed
// into an opaque origin, so it reaches neither the page nor the bridge, and may
// connect nowhere; any other file runs no script at all.
std::string_view artifact_content_policy(std::string_view content_type);

// Percent-decodes a URL path; none when an escape is malformed or decodes to NUL.
std::expected<std::string, std::string> percent_decode_path(std::string_view text);

}  // namespace korvane
