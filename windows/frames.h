#pragma once
// windows.json: where the main window and the open float windows were, saved
// shortly after they move and put back at the next start.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windows/float.h"

namespace korvane {

struct Floating {
  std::string id;
  std::string title;
  Frame frame;
  friend bool operator==(const Floating&, const Floating&) = default;
};

struct Saved {
  std::optional<Frame> main;
  std::vector<Floating> floats;
  friend bool operator==(const Saved&, const Saved&) = default;
};

// Preview mode: KORVANE_WINDOWS when set; otherwise <data dir>/windows.json.
std::optional<std::filesystem::path> windows_json_path();
// Strict: a missing required key, a wrong type, a duplicate key or trailing text
// rejects the whole text.
std::optional<Saved> parse_saved_windows(std::string_view text);
std::string serialize_saved_windows(const Saved& saved);

// The window's frame, or none when it cannot be read or holds a number that is
// not finite (reported once per window).
std::optional<Frame> logical_frame(const WindowContext& cx, const std::string& label);
// The middle of the top edge, 10 pixels down, lies on some monitor.
bool frame_on_screen(const Frame& frame, const std::vector<platform::Rect>& monitors);

// The saver's body: waits 500 ms, then writes what is open unless quitting began.
void save_windows(const WindowContext& cx);
// The listener for the events of every window.
void on_window_event(const WindowContext& cx, platform::WindowEvent& event);
// Reopens the windows of the last run; failures go to `log_line`.
void restore_windows(const WindowContext& cx);
// From now on no save starts and none lands on disk.
void mark_quitting(WindowState& state);

// Fills the state's defaults (detached saver threads, the environment's paths),
// installs the window listener and restores the last run's windows. Returns the
// listener's id. Called once by the setup hook, after the main window exists.
platform::ListenerId start_windows(const WindowContext& cx);

}  // namespace korvane
