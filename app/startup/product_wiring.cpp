#include "app/startup/product_wiring.h"

#include <filesystem>
#include <memory>

#include "app/folders.h"
#include "app/locate_claude.h"
#include "app/shell/staged_swap.h"
#include "base/environment.h"
#include "platform/linux/dbus_facts.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/linux_network.h"
#include "platform/linux/systemd_helper_service.h"
#include "services/services.h"
#include "underway/netwatch.h"
#include "underway/start.h"
#include "underway/tick.h"

namespace korvane {

namespace fs = std::filesystem;

void install_system_services(App& app) {
  // They live until the process ends, like the app.
  auto& p = app.platform;
  // KORVANE_SYSFS stands in for /sys, so the browser-host tests show cards from
  // fixture batteries and thermal zones.
  const fs::path sys = env_var("KORVANE_SYSFS").value_or("/sys");
  p.device = new platform::LinuxDeviceFacts(sys / "class" / "power_supply", sys / "class" / "thermal");
  p.network = new platform::LinuxNetwork();
  p.secrets = new platform::LibsecretStore();
  const HelperKit kit = default_helper_kit();
  p.helper_service = new platform::SystemdHelperService(kit.installer, kit.program);
}

void manage_product_services(App& app, const AppContext& ctx) {
  ProductSetup setup;
  setup.version = ctx.identity.version;
  setup.repository_url = ctx.identity.repository;
  if (!ctx.updater.endpoints.empty()) setup.manifest_url = ctx.updater.endpoints.front();
  setup.pubkey = ctx.updater.pubkey;
  std::error_code ec;
  if (const fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec) setup.install_folder = install_folder_of(exe);
  setup.check_staged = verify_staged_build;
  setup.pending = app.states.get<Pending>();
  setup.events = app.platform.events;
  setup.opener = app.platform.opener;
  // The ordinary exit swaps the staged build in.
  setup.restart = [loop = app.platform.loop] { loop->post([loop] { loop->quit(0); }); };
  setup.login_path = [] { return login_shell_path(); };
  setup.data_dir = [] { return data_dir(); };
  setup.clock = app.clock;
  auto services = std::make_shared<ProductServices>(make_product_services(std::move(setup)));
  app.states.manage(services->updater);
  app.states.manage(services->star);
  app.states.manage(services);
}

void wire_product_services(ShellServices& s) {
  s.release_hold = [](App& app) {
    if (auto underway = app.states.get<Underway>()) release_hold(*underway, underway_services(app));
  };
  s.underway_loop = [](App& app) {
    if (auto underway = app.states.get<Underway>()) underway_loop(*underway, underway_services(app));
  };
  s.netwatch_loop = [](App& app) {
    auto underway = app.states.get<Underway>();
    if (!underway) return;
    NetwatchConfig net;
    net.network = app.platform.network;
    net.secrets = app.platform.secrets;
    net.clock = app.clock;
    netwatch_loop(*underway, net);
  };
  s.updater_loop = [](App& app) {
    if (auto updater = app.states.get<Updater>()) updater->loop(*app.clock);
  };
  s.telemetry_enabled = [] { return telemetry_enabled(); };
  s.telemetry_loop = [](App& app) {
    if (auto services = app.states.get<ProductServices>()) telemetry_loop(services->ping, *services->clock);
  };
  // The check reports its outcome, a build without a signing key included.
  s.check_for_update = [](App& app) {
    if (auto updater = app.states.get<Updater>()) (void)updater->check(true);
  };
  s.star_prompt = [](App& app) {
    if (auto star = app.states.get<Star>()) (void)star->star_now();
  };
}

}  // namespace korvane
