#include "platform/fake/fake_platform.h"

namespace korvane::platform {

FakePlatform::FakePlatform() : windows(&loop), menus(&loop), tray(menus, &loop), clipboard(&loop), displays(&loop) {}

void FakePlatform::fill(Platform& p) {
  p.loop = &loop;
  p.events = &events;
  p.watcher = &watcher;
  p.windows = &windows;
  p.menus = &menus;
  p.tray = &tray;
  p.clipboard = &clipboard;
  p.opener = &opener;
  p.notifier = &notifier;
  p.displays = &displays;
  p.device = &device;
  p.network = &network;
  p.secrets = &secrets;
  p.helper_service = &helper_service;
}

Platform FakePlatform::platform() {
  Platform p;
  fill(p);
  return p;
}

std::vector<std::string> FakePlatform::off_loop_calls() const {
  std::vector<std::string> out;
  auto add = [&](const char* who, const FakeCalls& calls) {
    for (auto& line : calls.off_loop()) out.push_back(std::string(who) + ": " + line);
  };
  add("windows", windows.calls);
  add("menus", menus.calls);
  add("tray", tray.calls);
  add("clipboard", clipboard.calls);
  add("displays", displays.calls);
  return out;
}

}  // namespace korvane::platform
