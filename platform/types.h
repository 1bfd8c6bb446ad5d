#pragma once
// Small types shared by the platform interfaces.
#include <cstdint>
#include <expected>
#include <string>

namespace korvane::platform {

// Nothing or a value on success; otherwise the error text of the facility, passed
// on unchanged (commands answer it to the page as it stands).
template <class T = void>
using Result = std::expected<T, std::string>;

// Names one registered listener so it can be removed again; never 0.
using ListenerId = std::uint64_t;

// A rectangle in logical pixels of the desktop's global coordinates (y grows
// downwards).
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace korvane::platform
