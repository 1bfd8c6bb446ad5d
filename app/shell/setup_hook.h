#pragma once
// The setup hook: turns the empty application into the running one, once, on the
// event-loop thread, before the loop handles its first event.
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/env_view.h"
#include "app/shell/screenshot.h"
#include "app/shell/shell_services.h"
#include "config/app_config.h"
#include "platform/windows.h"

namespace korvane {

// The main window's download handler: remembers each download's destination by
// URL and reports a finished one as korvane://download {success, path} to every
// window (path null when none was recorded).
class DownloadHandler {
 public:
  explicit DownloadHandler(platform::Emitter* events) : events_(events) {}
  void operator()(const platform::DownloadEvent& event);

 private:
  platform::Emitter* events_;
  std::mutex mu_;
  std::map<std::string, std::filesystem::path> destinations_;
};

struct SetupOptions {
  // How screenshot mode ends the application (normally a quit request).
  std::function<void(int)> shot_exit;
  // Starts a background thread; a thread that cannot start ends the process.
  std::function<void(std::function<void()>)> spawn;
};

// The menu-bar picture: the page's icon, from the embedded assets.
std::string tray_icon_png(const AppContext& ctx);

std::expected<void, std::string> setup_app(App& app, const AppContext& ctx,
                                           std::shared_ptr<const ShellServices> services, SetupOptions options = {},
                                           const EnvView& env = EnvView::process());

}  // namespace korvane
