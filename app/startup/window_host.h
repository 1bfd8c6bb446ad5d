#pragma once
// The window host the application runs with: the desktop host (GTK) when a
// display exists, else the browser host; KORVANE_HOST=web asks for the browser
// host everywhere.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/env_view.h"
#include "app/shell/run_events.h"
#include "base/invocation.h"
#include "config/app_config.h"

namespace korvane {

enum class HostKind { desktop, browser };

HostKind pick_host(const EnvView& env = EnvView::process());

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The status this process ends with when another Korvane already runs: 0
  // once it was asked to show itself, 1 when it does not answer (the user is
  // told so; no second core starts on the same data). None: run here.
  virtual std::optional<int> hand_over_to_running_instance() = 0;
  // Puts the host's facilities into app.platform.
  virtual void install(App& app) = 0;
  // Where the pages' commands go (the command dispatch), on the event loop; those
  // `any_thread` names may run on the thread their call came in on.
  virtual void set_dispatch(std::function<void(Invocation&&)> dispatch,
                            std::function<bool(std::string_view)> any_thread = {}) = 0;
  // Whether the host's windows may be asked whether a window exists, its title
  // and its focus from any thread (they are kept under a lock), not only the loop's.
  virtual bool windows_read_anywhere() const { return false; }
  // Starts serving (the browser host prints its one line), runs `setup` on the
  // loop before anything else, runs the loop, and reports the run events.
  // Returns the loop's exit code.
  virtual int run(App& app, std::function<std::expected<void, std::string>()> setup,
                  std::function<void(const RunEvent&)> on_run_event) = 0;
};

struct HostSettings {
  const AppContext* context = nullptr;
  // The artifact folder, asked at each request (<claude dir>/korvane/artifacts).
  std::function<std::filesystem::path()> artifacts_root;
  // Where web views keep their local storage; none: nothing kept.
  std::optional<std::filesystem::path> website_data;
  std::uint16_t web_port = 0;
  // Where the browser host keeps its port and token across runs; none: a new
  // token (and the port above) at every start.
  std::optional<std::filesystem::path> web_address_file;
};

std::expected<std::unique_ptr<WindowHost>, std::string> make_window_host(HostKind kind, const HostSettings& settings);

// KORVANE_WEB_PORT as a port; 0 (a free port) when unset, empty or not a port.
std::uint16_t web_port_setting(const EnvView& env = EnvView::process());

}  // namespace korvane
