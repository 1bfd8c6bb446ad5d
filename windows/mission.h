#pragma once
// The window-overview detector: while the desktop shows its overview of all
// windows, every agent pane covers itself with a name card. On Linux the source is
// GNOME Shell's overview state; where the desktop cannot tell, the detector stays
// inert. The window-list rule of the original desktop is kept as a pure function.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "windows/float.h"

namespace korvane {

// One on-screen window of the Dock as a window list reports it.
struct DockWindow {
  std::int64_t layer = -1;
  double w = 0;
  double h = 0;
  double alpha = 1.0;
};

// One entry of an on-screen window list; a missing value is none.
struct ListedWindow {
  std::string owner;
  std::optional<double> layer;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> alpha;
};

// The Dock's windows of a list, in list order.
std::vector<DockWindow> dock_windows(const std::vector<ListedWindow>& list);
// The first Dock window at layer 20 of at least 640 x 400.
std::optional<DockWindow> find_backdrop(const std::vector<DockWindow>& dock);
// "None" or "Some(DockWindow { layer: 20, w: 1512.0, h: 982.0, alpha: 1.0 })".
std::string describe_backdrop(const std::optional<DockWindow>& backdrop);
// Differs when found against not found or any field differs; NaN always differs.
bool backdrop_changed(const std::optional<DockWindow>& a, const std::optional<DockWindow>& b);

// What the detector remembers between passes.
struct MissionMemory {
  std::optional<DockWindow> backdrop;
  std::optional<bool> overview;
  bool open = false;
};

// One pass over a window list: logs a changed backdrop, reports a change of open.
void mission_pass_list(const WindowContext& cx, MissionMemory& memory, const std::vector<ListedWindow>& list);
// One pass over the desktop's overview state; none (the desktop cannot tell)
// changes nothing.
void mission_pass_overview(const WindowContext& cx, MissionMemory& memory, std::optional<bool> overview);
// The detector thread's body: a pass every 120 ms. Returns at once when the
// desktop offers no overview state.
void watch_mission_control(const WindowContext& cx);

// Applies a new state once: the flag, then the event to every window.
void set_mission_control(const WindowContext& cx, bool open);
// One line "<ms> <message>" in mission.log; a file past 200000 bytes starts over.
void append_mission_log(const WindowContext& cx, const std::string& message);

WindowResult cmd_mission_log(const WindowContext& cx, const std::string& message);
WindowResult cmd_mission_dismiss(const WindowContext& cx);

}  // namespace korvane
