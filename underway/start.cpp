#include "underway/start.h"

#include "app/app.h"
#include "base/threads.h"

namespace korvane {
void underway_loop(Underway underway, UnderwayServices services) {
  for (;;) {
    underway_tick(underway, services);
    services.clock->sleep_for(std::chrono::seconds(5));
  }
}

void start_underway(App& app, Underway underway, UnderwayServices services, NetwatchConfig net) {
  if (!net.network) net.network = app.platform.network;
  if (!net.secrets) net.secrets = app.platform.secrets;
  net.clock = app.clock;
  const bool preview = services.preview;
  start_detached_or_log("the Underway loop", [underway, services] { underway_loop(underway, services); });
  if (!preview) start_detached_or_log("the network watcher", [underway, net] { netwatch_loop(underway, net); });
}

void start_underway(App& app, Underway underway) { start_underway(app, underway, underway_services(app)); }

}  // namespace korvane
