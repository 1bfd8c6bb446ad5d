#pragma once
// The windows and supervision duties the running application starts: the window
// state's listener and restore, the overview detector, the agents poll, the
// shared-folder watcher and the scheduler.
#include <functional>

#include "app/app.h"
#include "app/shell/shell_services.h"
#include "supervision/supervision.h"

namespace korvane {

// What supervision borrows from the windows subsystem; empty members when the
// window state was never managed.
SupervisionHooks window_hooks(App& app);

// The tray's Underway item: switches Underway (or asks the page to introduce
// it), saves the settings, then hands one Underway pass to `run_pass`. The
// running application runs it on a thread of its own, off the event loop: the
// pass talks to the helper and the secret store.
void tray_underway_item(App& app, const std::function<void(std::function<void()>)>& run_pass);
void run_detached(std::function<void()> fn);

// Fills the windows and supervision members of `s`.
void wire_windows_and_supervision(ShellServices& s);

}  // namespace korvane
