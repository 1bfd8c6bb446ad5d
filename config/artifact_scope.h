#pragma once
// The paths of artifact requests (the artifact scheme and /artifacts/ of the
// browser host) come percent-encoded; base/confined_files.h opens them.
#include <expected>
#include <string>
#include <string_view>

namespace korvane {

// Percent-decodes a URL path; none when an escape is malformed or decodes to NUL.
std::expected<std::string, std::string> percent_decode_path(std::string_view text);

}  // namespace korvane
