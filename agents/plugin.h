#pragma once
// The companion plugin, managed through Claude Code's command line: installed on
// request from the marketplace folder that ships with Korvane, and refreshed every
// six hours while it comes from a marketplace elsewhere.
#include <filesystem>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/invocation.h"

namespace korvane {

// The marketplace folder (holding .claude-plugin/marketplace.json) of this copy of
// Korvane: plugin/ in the install folder beside bin/, else in the source tree a
// build was made from. None when neither is there.
std::optional<std::filesystem::path> shipped_marketplace();

// null, or "A preview instance installs nothing.", "Claude Code was not found on
// this computer.", the system's text, or Claude Code's own output of a failed install,
// after the marketplace step's when adding the marketplace failed too. Blocking.
CommandResult install_plugin();

// Whether <claude dir>/plugins/known_marketplaces.json names a "korvane"
// marketplace that is not a local folder, so that refreshing it makes sense.
bool plugin_marketplace_refreshable();

// One pass of the refresh: wait 60 s, refresh the marketplace and update the
// plugin when that makes sense and claude is there, then wait 6 h.
void sync_plugin_run_pass(const Clock& clock);
// The refresh thread's body: passes while `running` says so (forever by default).
void sync_plugin(
    const Clock& clock = system_clock(), const std::function<bool()>& running = [] { return true; });

}  // namespace korvane
