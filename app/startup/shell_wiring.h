#pragma once
// The shell's table of neighbouring services with every duty that exists wired in.
#include "app/shell/shell_services.h"

namespace korvane {

ShellServices wired_shell_services();

}  // namespace korvane
