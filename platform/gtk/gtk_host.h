#pragma once
// The desktop host: GTK3 windows with WebKitGTK 4.1 web views.
// - the embedded page comes through the scheme korvane:// (secure, CORS-enabled),
//   artifact files through korvane-artifact://, confined after realpath to the
//   artifacts folder and answered only to our own app windows;
// - the bridge is the script message handler "korvane" with replies, installed
//   only in app windows ("main", "float-*") showing our page; app windows refuse
//   navigation away from our schemes; remote content (the in-app browser) gets a
//   separate ephemeral web context with neither bridge nor schemes;
// - events call the page's window.__KORVANE_EVENT__ with the payload passed as a
//   JSON text argument (never pasted into script source);
// - events handed to a page and not yet run are the emitter's backlog; a page
//   still past the send limit when more comes is loaded afresh, and calls of a
//   page that has gone (reloaded, closed) are dropped before they run;
// - every app web view shares one persistent website data manager.
// Everything runs on the GTK main thread; post() and the emitter are the only
// entries from other threads.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/page_assets.h"
#include "platform/clipboard.h"
#include "platform/displays.h"
#include "platform/event_loop.h"
#include "platform/events.h"
#include "platform/host/bridge_router.h"
#include "platform/host/running_instance.h"
#include "platform/host/send_backlog.h"
#include "platform/menus.h"
#include "platform/tray.h"
#include "platform/windows.h"

namespace korvane::platform {

struct GtkHostOptions {
  std::string application_id = "com.korvane.desktop";
  std::string product_name = "Korvane";
  const AssetTable* assets = nullptr;
  std::string content_security_policy;
  std::function<std::filesystem::path()> artifacts_root;
  // Where the web views keep local storage and caches; none: nothing is kept.
  std::optional<std::filesystem::path> website_data;
  // How long a page holding much may run none of its events (see SendBacklog).
  std::chrono::milliseconds page_stall_grace = kPageStallGrace;
};

class GtkHost {
 public:
  // Initialises GTK; fails when there is no display.
  static Result<std::unique_ptr<GtkHost>> create(GtkHostOptions options);
  ~GtkHost();

  // Registers the application on the session bus, unless another instance of
  // Korvane already runs: it is asked to show itself (activated), or reported
  // as not answering when it holds the name but does not answer within a few
  // seconds. Either way this process should end. Without a session bus every
  // process runs on its own.
  RunningInstance activate_running_instance();

  void set_bridge(std::function<void(BridgeCall&&)> bridge);

  EventLoop& loop();
  Emitter& emitter();
  Windows& windows();
  Menus& menus();
  Tray& tray();
  Clipboard& clipboard();
  Displays& displays();
  // set_title, start_drag, toggle_maximize, dialogs, ... for the bridge router.
  HostOperations& host_operations();

  struct Impl;

 private:
  explicit GtkHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "CmdOrCtrl+Alt+N" in GTK's accelerator syntax. The primary modifier is
// Ctrl+Shift on Linux (as Linux terminals do, since plain Ctrl belongs to the
// terminal programs): "<Control><Shift><Alt>n". None when it does not parse.
std::optional<std::string> gtk_accelerator(std::string_view text);

}  // namespace korvane::platform
