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

// Percent-decodes a URL path; none when an escape is malformed or decodes to NUL.
std::expected<std::string, std::string> percent_decode_path(std::string_view text);

}  // namespace korvane
