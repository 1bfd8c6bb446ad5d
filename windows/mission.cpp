#include "windows/mission.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "app/events.h"
#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/file_io.h"

namespace korvane {
namespace {

std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::int64_t layer_of(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

bool same(double a, double b) { return a == b; }  // NaN never equals

}  // namespace

std::vector<DockWindow> dock_windows(const std::vector<ListedWindow>& list) {
  std::vector<DockWindow> out;
  for (const auto& e : list) {
    if (e.owner != "Dock") continue;
    DockWindow d;
    if (e.layer) d.layer = layer_of(*e.layer);
    d.w = e.width.value_or(0);
    d.h = e.height.value_or(0);
    d.alpha = e.alpha.value_or(1.0);
    out.push_back(d);
  }
  return out;
}

std::optional<DockWindow> find_backdrop(const std::vector<DockWindow>& dock) {
  for (const auto& d : dock)
    if (d.layer == 20 && d.w >= 640 && d.h >= 400) return d;
  return std::nullopt;
}

std::string describe_backdrop(const std::optional<DockWindow>& b) {
  if (!b) return "None";
  return "Some(DockWindow { layer: " + std::to_string(b->layer) + ", w: " + shortest(b->w) + ", h: " + shortest(b->h) +
         ", alpha: " + shortest(b->alpha) + " })";
}

bool backdrop_changed(const std::optional<DockWindow>& a, const std::optional<DockWindow>& b) {
  if (a.has_value() != b.has_value()) return true;
  if (!a) return false;
  return a->layer != b->layer || !same(a->w, b->w) || !same(a->h, b->h) || !same(a->alpha, b->alpha);
}

void mission_pass_list(const WindowContext& cx, MissionMemory& memory, const std::vector<ListedWindow>& list) {
  auto backdrop = find_backdrop(dock_windows(list));
  const bool open = backdrop.has_value();
  if (backdrop_changed(backdrop, memory.backdrop)) {
    append_mission_log(cx, "dock backdrop " + describe_backdrop(backdrop));
    if (open != memory.open) set_mission_control(cx, open);
  }
  memory.backdrop = backdrop;
  memory.open = open;
}

void mission_pass_overview(const WindowContext& cx, MissionMemory& memory, std::optional<bool> overview) {
  if (!overview) return;
  const bool open = *overview;
  if (memory.overview != overview) {
    append_mission_log(cx, std::string("overview ") + (open ? "shown" : "hidden"));
    if (open != memory.open) set_mission_control(cx, open);
  }
  memory.overview = overview;
  memory.open = open;
}

void watch_mission_control(const WindowContext& cx) {
  MissionMemory memory;
  for (;;) {
    auto overview = cx.platform.displays->overview_active();
    if (!overview && !memory.overview) return;  // this desktop cannot tell
    mission_pass_overview(cx, memory, overview);
    cx.clock.sleep_for(std::chrono::milliseconds(120));
  }
}

void set_mission_control(const WindowContext& cx, bool open) {
  if (cx.state.mission_control.exchange(open) == open) return;
  cx.platform.events->emit(events::kMissionControl, json(open));
}

void append_mission_log(const WindowContext& cx, const std::string& message) {
  auto folder = cx.state.log_folder ? cx.state.log_folder() : log_dir();
  if (!folder) return;
  std::error_code ec;
  (void)make_private_folder(*folder);
  const auto path = *folder / "mission.log";
  if (auto size = std::filesystem::file_size(path, ec); !ec && size > 200000) std::filesystem::remove(path, ec);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  (void)write_all(fd, std::to_string(cx.clock.wall_ms()) + " " + message + "\n");
  ::close(fd);
}

WindowResult cmd_mission_log(const WindowContext& cx, const std::string& message) {
  append_mission_log(cx, message);
  return json(nullptr);
}

WindowResult cmd_mission_dismiss(const WindowContext& cx) {
  if (cx.state.mission_control) {
    append_mission_log(cx, "dismissed: a window of ours was picked");
    set_mission_control(cx, false);
  }
  return json(nullptr);
}

}  // namespace korvane
