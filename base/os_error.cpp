#include "base/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace korvane {

std::string os_error_text(int err) {
  // strerrordesc_np is locale-independent and thread-safe; it knows every errno
  // glibc has a text for.
  const char* desc = strerrordesc_np(err);
  if (desc == nullptr) return fmt::format("Unknown error {} (os error {})", err, err);
  return fmt::format("{} (os error {})", desc, err);
}

std::string last_os_error() { return os_error_text(errno); }

}  // namespace korvane
