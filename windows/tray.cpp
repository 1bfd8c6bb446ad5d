#include "windows/tray.h"

namespace korvane {

Tray::Tray() = default;

}  // namespace korvane
