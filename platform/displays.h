#pragma once
// The monitors of the desktop, and whether the desktop's window overview (the
// stand-in for Mission Control: GNOME Shell's OverviewActive) is showing.
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace korvane::platform {

struct Display {
  std::string name;  // connector or model name
  Rect bounds;       // logical pixels: physical position and size divided by `scale`
  double scale = 1;
  bool builtin = false;  // the laptop's own panel
};

class Displays {
 public:
  virtual ~Displays() = default;
  // The monitors now connected. Event-loop thread only.
  virtual Result<std::vector<Display>> list() = 0;
  // True while the overview shows; none when the desktop cannot tell. Any thread.
  virtual std::optional<bool> overview_active() = 0;
};

}  // namespace korvane::platform
