#include "services/services.h"

namespace korvane {

ProductServices make_product_services(ProductSetup setup) {
  UpdaterConfig config;
  config.manifest_url = setup.manifest_url;
  config.pubkey = setup.pubkey;
  config.scheme = setup.update_scheme;
  config.current_version = setup.version;
  config.install_folder = setup.install_folder;
  config.check_staged = setup.check_staged;

  StarOptions star;
  star.data_dir = setup.data_dir;
  star.preview = setup.preview;
  star.clock = setup.clock;
  star.gh.path = setup.login_path;
  star.repository_url = setup.repository_url;
  star.opener = setup.opener;
  star.events = setup.events;

  ProductServices out;
  out.updater = std::make_shared<Updater>(
      std::move(config), setup.pending ? setup.pending : std::make_shared<Pending>(), setup.events, setup.restart);
  out.star = std::make_shared<Star>(std::move(star));
  out.ping = TelemetryConfig{setup.ping_endpoint, setup.version};
  out.clock = setup.clock;
  return out;
}

StartedServices start_services(const ProductServices& services, const std::function<void(std::function<void()>)>& spawn,
                               const EnvView& env) {
  StartedServices started;
  if (!env.present("KORVANE_PREVIEW") && services.updater) {
    spawn([updater = services.updater, clock = services.clock] { updater->loop(*clock); });
    started.updater = true;
  }
  // Read once here: with the ping switched off at start there is no thread at all.
  if (telemetry_enabled(env)) {
    spawn([ping = services.ping, clock = services.clock] { telemetry_loop(ping, *clock); });
    started.ping = true;
  }
  return started;
}

}  // namespace korvane
