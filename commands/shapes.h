#pragma once
// The named shapes the commands' declarations refer to: the records the core
// sends and the records it reads. Each is defined once, here, from what the
// bodies build; the page's types are generated from them.
#include "app/shape.h"

namespace korvane {

const NamedShapes& named_shapes();

}  // namespace korvane
