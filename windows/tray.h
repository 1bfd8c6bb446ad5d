#pragma once
// The menu-bar item (the tray indicator on Linux).
#include <mutex>

namespace korvane {

// The managed state of the tray item. It exists from start-up, before any menu is
// built; the menu, its title and today's cost line are added by the tray's code.
class Tray {
 public:
  Tray();
  std::mutex mutex;
};

}  // namespace korvane
