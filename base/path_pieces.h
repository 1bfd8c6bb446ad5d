#pragma once
// The one splitter of path texts into their components, for code that compares
// or trims paths as text without asking the file system.
#include <string_view>
#include <vector>

namespace korvane {

// The pieces of `text` between slashes, empty pieces and "." left out; with
// `keep_leading_dot`, a "." that is the very first piece stays ("./x" gives
// {".", "x"}). The pieces point into `text`.
inline std::vector<std::string_view> path_pieces(std::string_view text, bool keep_leading_dot = false) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t slash = text.find('/', pos);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    const std::string_view piece = text.substr(pos, end - pos);
    if (!piece.empty() && (piece != "." || (keep_leading_dot && pieces.empty()))) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return pieces;
}

}  // namespace korvane
