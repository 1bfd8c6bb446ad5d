#pragma once
// Start-up of Underway's background duties: the pass every 5 s (preview mode
// too) and the network watcher (not in preview mode).
#include <filesystem>
#include <string>

#include "underway/netwatch.h"
#include "underway/tick.h"

namespace korvane {

struct App;

// Passes for ever, 5 s apart.
[[noreturn]] void underway_loop(Underway underway, UnderwayServices services);

// Starts both loops on threads of their own. `services` and `net` come from
// underway_services and the defaults unless a caller (a test, a setting) says
// otherwise; the platform pointers of `net` are taken from the app when null.
void start_underway(App& app, Underway underway, UnderwayServices services, NetwatchConfig net = {});
void start_underway(App& app, Underway underway);

}  // namespace korvane
