#pragma once
// The windows and supervision duties the running application starts: the window
// state's listener and restore, the overview detector, the agents poll, the
// shared-folder watcher and the scheduler.
#include "app/app.h"
#include "app/shell/shell_services.h"
#include "supervision/supervision.h"

namespace korvane {

// What supervision borrows from the windows subsystem; empty members when the
// window state was never managed.
SupervisionHooks window_hooks(App& app);

// Fills the windows and supervision members of `s`.
void wire_windows_and_supervision(ShellServices& s);

}  // namespace korvane
