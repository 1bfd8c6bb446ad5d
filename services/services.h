#pragma once
// The product services put together: the updater, the star invitation and the
// usage ping, with the threads that start-up runs for them.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/env_view.h"
#include "base/clock.h"
#include "services/star.h"
#include "services/telemetry.h"
#include "services/updater.h"

namespace korvane {

struct ProductSetup {
  std::string version;       // the running build's
  std::string manifest_url;  // the update manifest
  std::string pubkey;        // the update signing key (a build setting)
  std::string update_scheme = "https";
  std::string ping_endpoint = default_ping_endpoint();
  std::string repository_url;  // the repository's web page
  std::optional<std::filesystem::path> install_folder;
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> check_staged;
  std::shared_ptr<Pending> pending;
  platform::Emitter* events = nullptr;
  platform::Opener* opener = nullptr;
  // Ends the process the ordinary way, so that the staged build is swapped in.
  std::function<void()> restart;
  // The login shell's PATH for `gh`; the data folder; preview mode.
  std::function<std::string()> login_path;
  std::function<std::optional<std::filesystem::path>()> data_dir;
  std::function<bool()> preview = is_preview;
  const Clock* clock = &system_clock();
};

struct ProductServices {
  std::shared_ptr<Updater> updater;
  std::shared_ptr<Star> star;
  TelemetryConfig ping;
  const Clock* clock = &system_clock();
};

ProductServices make_product_services(ProductSetup setup);

struct StartedServices {
  bool updater = false;
  bool ping = false;
};

// Starts the update thread (not in preview mode) and the ping thread (only when
// the ping is switched on at this moment: a switch turned on later needs a new
// start). `spawn` runs its function on a detached thread.
StartedServices start_services(const ProductServices& services, const std::function<void(std::function<void()>)>& spawn,
                               const EnvView& env = EnvView::process());

}  // namespace korvane
