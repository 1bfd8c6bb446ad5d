#pragma once
// What the core reaches where a host offers no such facility (the browser host
// has no monitors; a test sets up only what it uses). Every call is safe and
// answers as a machine without the facility would: nothing to list or read, no
// window by any label, nothing shown, and an error text naming what is missing
// where the caller asked for an action. `Platform` starts with these, so the core
// never checks for a missing facility.
#include "platform/clipboard.h"
#include "platform/device.h"
#include "platform/displays.h"
#include "platform/event_loop.h"
#include "platform/events.h"
#include "platform/file_watcher.h"
#include "platform/helper_service.h"
#include "platform/menus.h"
#include "platform/network.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/secrets.h"
#include "platform/tray.h"
#include "platform/windows.h"

namespace korvane::platform::absent {

// A loop that runs nothing: a posted task is dropped, so `call` throws
// std::future_error as it does once a loop is gone; `run` returns 0 at once.
EventLoop& loop();
// Events go nowhere.
Emitter& events();
// Watching fails with "this host cannot watch files".
FileWatcher& watcher();
// No window exists; creating one fails.
Windows& windows();
// No menu bar and no popups; listeners are never called.
Menus& menus();
// No status item exists; creating one fails.
Tray& tray();
Clipboard& clipboard();
Opener& opener();
Notifier& notifier();
// No monitors (an error, which callers read as an empty list); the overview's
// state is unknown.
Displays& displays();
// Lid open, sleep allowed, nominal temperature, on mains power without a battery.
DeviceFacts& device();
// No route, no ports, no remembered networks; joining fails.
Network& network();
SecretStore& secrets();
// The service manager knows no helper; installing fails.
HelperService& helper_service();

}  // namespace korvane::platform::absent
