#pragma once
// The paths of artifact requests (the artifact scheme and /artifacts/ of the
// browser host) come percent-encoded; base/confined_files.h opens them.
#include <expected>
#include <string>
#include <string_view>

namespace korvane {

// The Content-Security-Policy both hosts send with an artifact file. An html
// artifact runs its own scripts (inline, or from a few public CDNs) sandboxed
// into an opaque origin, so it reaches neither the page nor the bridge, and may
// connect nowhere; any other file runs no script at all.
std::string_view artifact_content_policy(std::string_view content_type);

// Percent-decodes a URL path; none when an escape is malformed or decodes to NUL.
std::expected<std::string, std::string> percent_decode_path(std::string_view text);

}  // namespace korvane
