#pragma once
// Windows and their web views, found by label. Every method runs on the
// event-loop thread only (other threads go through EventLoop::call); listeners
// are called there too.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace korvane::platform {

// A download of a web view: first `requested` (with the destination the web view
// picked), later `finished`. Downloads are always allowed and keep that destination.
struct DownloadEvent {
  enum class Kind { requested, finished };
  Kind kind = Kind::requested;
  std::string url;
  std::optional<std::filesystem::path> path;  // requested: the destination; finished: as the web view reports it
  bool success = false;                       // finished only
};

struct WindowOptions {
  std::string label;  // unique among open windows
  // Our own page: `url` is an asset path of the embedded page ("index.html").
  // Otherwise `url` is an absolute https address shown as remote content.
  bool app_page = true;
  std::string url = "index.html";
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  // Script run in the page's main frame before the page's own scripts.
  std::optional<std::string> init_script;
  std::function<void(const DownloadEvent&)> on_download;
};

// Only our own page in the window "main" or a window whose label begins with
// "float-" gets the command bridge and the page's events; remote content never.
inline bool bridge_allowed(std::string_view label, bool app_page) {
  return app_page && (label == "main" || label.starts_with("float-"));
}

// Where a window is: its outer position and inner size in logical pixels (physical
// pixels divided by `scale`), and its zoomed and full-screen state.
struct WindowFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool maximized = false;
  bool fullscreen = false;
  double scale = 1;
};

enum class Theme { light, dark, system };

struct WindowEvent {
  enum class Kind { moved, resized, close_requested, destroyed };
  Kind kind = Kind::moved;
  std::string label;
  // close_requested only: a listener sets it to keep the window open.
  bool prevent_close = false;
};

class Windows {
 public:
  virtual ~Windows() = default;

  // Fails with the host's text, among others when the label is taken.
  virtual Result<void> create(const WindowOptions& options) = 0;
  virtual bool exists(const std::string& label) = 0;
  // Labels of the open windows, in no particular order.
  virtual std::vector<std::string> labels() = 0;

  virtual Result<void> show(const std::string& label) = 0;
  virtual Result<void> hide(const std::string& label) = 0;
  virtual Result<void> unminimize(const std::string& label) = 0;
  virtual Result<void> focus(const std::string& label) = 0;
  virtual Result<bool> is_focused(const std::string& label) = 0;
  // A close request, the same as the user's click on the close button: window
  // listeners see `close_requested` and may keep the window open; otherwise it
  // is destroyed (`destroyed` follows).
  virtual Result<void> close(const std::string& label) = 0;

  virtual Result<std::string> title(const std::string& label) = 0;
  virtual Result<void> set_title(const std::string& label, const std::string& title) = 0;

  virtual Result<WindowFrame> frame(const std::string& label) = 0;
  virtual Result<void> set_inner_size(const std::string& label, double width, double height) = 0;
  virtual Result<void> set_position(const std::string& label, double x, double y) = 0;
  virtual Result<void> set_maximized(const std::string& label, bool maximized) = 0;
  virtual Result<void> set_fullscreen(const std::string& label, bool fullscreen) = 0;
  virtual Result<void> set_theme(const std::string& label, Theme theme) = 0;

  // Loads another address in the window's web view (same rules as WindowOptions::url).
  virtual Result<void> navigate(const std::string& label, const std::string& url) = 0;
  // The address the web view shows now.
  virtual Result<std::string> url(const std::string& label) = 0;

  // A PNG picture of the visible part of the window's page. `done` runs later on
  // the event-loop thread with the bytes or the error text.
  virtual void snapshot_png(const std::string& label, std::function<void(Result<std::string>)> done) = 0;

  // The number of agents that need the user, shown as the application's badge
  // (on Linux the main window's urgency hint while it is above 0).
  virtual void set_badge_count(std::uint64_t count) = 0;

  // Window events of every window.
  virtual ListenerId add_window_listener(std::function<void(WindowEvent&)> listener) = 0;
  // The user asked for the application again (a second launch); carries whether
  // any window is visible.
  virtual ListenerId add_reopen_listener(std::function<void(bool any_window_visible)> listener) = 0;
  virtual void remove_listener(ListenerId id) = 0;
};

}  // namespace korvane::platform
