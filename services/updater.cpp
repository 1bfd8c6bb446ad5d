#include "services/updater.h"

namespace korvane {

Pending::Pending() = default;

}  // namespace korvane
