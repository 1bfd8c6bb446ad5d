#pragma once
#include <string>

namespace korvane {

// "<strerror> (os error N)", the form every OS failure is reported in.
std::string os_error_text(int err);
// os_error_text(errno).
std::string last_os_error();

}  // namespace korvane
