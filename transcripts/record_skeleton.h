#pragma once
// A fast first reading of a transcript line: parses the line with a validating
// SIMD parser and keeps only the members the turn reader looks at, so the large
// parts of a line (file contents, thinking blocks, images, usage) are never
// copied into a JSON tree.
#include <string_view>

#include "base/json.h"

namespace korvane {

// The line as the turn reader sees it: the same verdict and the same values as
// `parse_line(line)` for every member the reader reads, the rest left out. A
// discarded value when the line is not JSON or nests deeper than 512 levels.
json transcript_record_skeleton(std::string_view line);

// The same for a line whose buffer is readable for `transcript_line_padding` bytes
// past its end, which spares copying it.
json transcript_record_skeleton_padded(std::string_view line);
extern const std::size_t transcript_line_padding;

}  // namespace korvane
