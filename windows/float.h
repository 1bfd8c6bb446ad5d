#pragma once
// Secondary windows: the registries of what each window shows, float, grid and
// view windows, the window list and the palette hand-over. Everything here runs on
// the event-loop thread unless a comment says otherwise.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "platform/platform.h"

namespace korvane {

// What a page command answers: a JSON value or the error sentence.
using WindowResult = std::expected<json, std::string>;
// The same for an answer whose objects keep their members in the order written.
using OrderedWindowResult = std::expected<ordered_json, std::string>;

// A window's frame in logical pixels, as windows.json keeps it.
struct Frame {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool zoomed = false;
  bool full = false;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// The process-wide window state: the two registries (each behind its own lock,
// never held together), the flags the frame saver reads, and what tests inject.
struct WindowState {
  std::mutex float_mu;
  std::map<std::string, std::string> float_registry;  // label -> window id
  std::mutex grid_mu;
  std::map<std::string, std::vector<std::string>> grid_registry;  // label -> sessions

  std::atomic<bool> main_window_shown{false};
  std::atomic<bool> quitting{false};
  std::atomic<bool> save_pending{false};
  // Held across the quitting check and the rename of a save, and by mark_quitting,
  // so no save lands after the quit began.
  std::mutex quit_mu;
  std::atomic<std::uint64_t> last_grid_ms{0};
  std::atomic<bool> mission_control{false};

  // Labels whose frame read as a non-finite number, reported once each.
  std::mutex bad_frame_mu;
  std::set<std::string> bad_frame_labels;

  // Runs a saver; a detached thread unless a test replaces it.
  std::function<void(std::function<void()>)> start_saver;
  // Where windows.json and the data folder (grids.json) are; the environment's
  // choice unless a test replaces them.
  std::function<std::optional<std::filesystem::path>()> windows_path;
  std::function<std::optional<std::filesystem::path>()> data_folder;
  // Whether grid states may be written (not in preview mode).
  std::function<bool()> may_write_grids;
  // The folder of mission.log; the application's log folder unless replaced.
  std::function<std::optional<std::filesystem::path>()> log_folder;
  // Where diagnostic lines go; the standard error stream unless replaced.
  std::function<void(const std::string&)> log_line;
};

// Everything a window routine reaches.
struct WindowContext {
  platform::Platform platform;
  WindowState& state;
  const Clock& clock;
};

// The whole file as text; none when it cannot be opened or read, or holds more
// than kPageStateLimit (the windows' own records are kept within it).
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Letters, digits and '-' only, not empty.
bool is_valid_window_id(std::string_view id);
// A window id naming one agent: neither a grid nor a view id.
bool is_session_window_id(const std::string& id);

// The label of the window that shows `id`: a float entry first, else a grid list.
std::optional<std::string> window_showing(WindowState& state, const std::string& id);
// Every float value that is not a grid id, then every grid session.
json floats_list(WindowState& state);
void emit_floats(const WindowContext& cx);
void show_main_window(const WindowContext& cx);
// Opens (or brings forward) the window showing `id`.
std::expected<void, std::string> open_float(const WindowContext& cx, const std::string& id, const std::string& title,
                                            const std::optional<Frame>& frame);
bool float_focus(const WindowContext& cx, const std::string& session_id, const json& payload);

// A grid id unique in this process: the clock's milliseconds, moved past the
// last one handed out when the clock has not advanced.
std::string new_grid_id(const WindowContext& cx);
json first_grid_state(const std::vector<std::string>& sessions);
std::expected<std::string, std::string> open_grid(const WindowContext& cx, const std::vector<std::string>& sessions);
json load_grids(WindowState& state);
// Stores a grid's page state in grids.json; kPageStateTooLarge past 4 MiB.
std::expected<void, std::string> save_grid_state(WindowState& state, const std::string& id, const json& grid_state);
void emit_grid_release(const WindowContext& cx, const std::string& label, const std::string& session_id);

// Page commands; `caller` is the label of the invoking window.
WindowResult cmd_float_open(const WindowContext& cx, const std::string& session_id, const std::string& title);
WindowResult cmd_float_track(const WindowContext& cx, const std::string& caller, const std::string& session_id);
WindowResult cmd_float_dock(const WindowContext& cx, const std::string& caller);
WindowResult cmd_float_close(const WindowContext& cx, const std::string& caller);
WindowResult cmd_float_recall(const WindowContext& cx, const std::string& session_id);
WindowResult cmd_float_jump(const WindowContext& cx, const std::string& session_id);
// True when a float or grid window took the request; otherwise the main window,
// raised, receives it.
WindowResult cmd_float_focus(const WindowContext& cx, const std::string& session_id, const json& focus);
WindowResult cmd_floats(const WindowContext& cx);
WindowResult cmd_grid_new(const WindowContext& cx, const std::vector<std::string>& sessions);
WindowResult cmd_float_to_grid(const WindowContext& cx, const std::string& caller, const std::string& layout);
WindowResult cmd_grid_track(const WindowContext& cx, const std::string& caller,
                            const std::vector<std::string>& sessions);
WindowResult cmd_grid_state_load(const WindowContext& cx, const std::string& id);
WindowResult cmd_grid_state_save(const WindowContext& cx, const std::string& id, const json& grid_state);
// Each entry's members in the order label, id, focused, title, sessions.
OrderedWindowResult cmd_window_list(const WindowContext& cx);
WindowResult cmd_window_focus(const WindowContext& cx, const std::string& label);
WindowResult cmd_palette_pick(const WindowContext& cx, const json& target);

// Frames (frames.cpp).
// Asks for a save of windows.json; a burst of requests makes one write.
void schedule_windows_save(const WindowContext& cx);
// Puts `frame` on the window; each step's error is ignored.
void apply_frame(const WindowContext& cx, const std::string& label, const Frame& frame);

}  // namespace korvane
