#include "underway/start.h"

#include <thread>

#include "app/app.h"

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
  std::thread([underway, services] { underway_loop(underway, services); }).detach();
  if (!preview) std::thread([underway, net] { netwatch_loop(underway, net); }).detach();
}

void start_underway(App& app, Underway underway) { start_underway(app, underway, underway_services(app)); }

}  // namespace korvane
