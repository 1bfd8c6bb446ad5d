#include "app/shell_wiring.h"

#include "agents/attached.h"
#include "agents/plugin.h"
#include "app/folders.h"
#include "commands/menu_commands.h"
#include "supervision/handoff.h"
#include "underway/underway.h"

namespace korvane {

ShellServices wired_shell_services() {
  ShellServices s = default_shell_services();
  s.write_attached_empty = [] { write_attached(std::vector<std::string>{}); };
  s.load_underway_settings = [](App& app) {
    auto underway = app.states.get<Underway>();
    auto dir = data_dir();
    if (underway && dir) load_underway_settings(*underway, *dir / "underway.json");
  };
  s.load_handoffs = [](App& app) {
    auto handoffs = app.states.get<Handoffs>();
    if (!handoffs) return;
    auto dir = data_dir();
    auto list = dir ? load_handoffs(*dir / "handoffs.json") : std::vector<Handoff>{};
    std::lock_guard lock(handoffs->mutex);
    handoffs->list = std::move(list);
  };
  s.send_page_menu_pick = [](App& app, const std::string& page_id) { send_page_menu_pick(app, page_id); };
  s.sync_plugin = [](App&) { sync_plugin(); };
  s.publish_attached = [](App& app) { publish_attached(app); };
  return s;
}

}  // namespace korvane
