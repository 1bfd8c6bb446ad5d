#include "app/startup/shell_wiring.h"

#include "agents/attached.h"
#include "agents/plugin.h"
#include "app/folders.h"
#include "app/shell/page_menu.h"
#include "app/startup/live_wiring.h"
#include "supervision/handoff.h"
#include "supervision/handoff_list.h"
#include "underway/settings.h"
#include "underway/underway.h"

namespace korvane {

ShellServices wired_shell_services() {
  ShellServices s = default_shell_services();
  s.write_attached_empty = [] { write_attached(std::vector<std::string>{}); };
  s.load_underway_settings = [](App& app) {
    auto underway = app.states.get<Underway>();
    auto file = underway_settings_file();
    if (underway && file) load_underway_settings(*underway, *file);
  };
  s.load_handoffs = [](App& app) {
    auto handoffs = app.states.get<Handoffs>();
    if (!handoffs) return;
    auto file = handoffs_file();
    auto list = file ? load_handoffs(*file) : std::vector<Handoff>{};
    std::lock_guard lock(handoffs->mutex);
    handoffs->list = std::move(list);
  };
  s.send_page_menu_pick = [](App& app, const std::string& page_id) { send_page_menu_pick(app, page_id); };
  s.sync_plugin = [](App&) { sync_plugin(); };
  s.publish_attached = [](App& app) { publish_attached(app); };
  wire_windows_and_supervision(s);
  return s;
}

}  // namespace korvane
