#pragma once
// The facilities a host (desktop, browser, or the test fake) offers the core.
// Each member is an interface of platform/; the host owns the objects, which live
// until the process ends. Each header says on which thread its methods run.
// A member is never null: one the host does not set keeps its stand-in from
// absent.h, which answers as a machine without that facility would.
#include "platform/absent.h"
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

namespace korvane::platform {

struct Platform {
  EventLoop* loop = &absent::loop();
  Emitter* events = &absent::events();
  FileWatcher* watcher = &absent::watcher();
  Windows* windows = &absent::windows();
  Menus* menus = &absent::menus();
  Tray* tray = &absent::tray();
  Clipboard* clipboard = &absent::clipboard();
  Opener* opener = &absent::opener();
  Notifier* notifier = &absent::notifier();
  Displays* displays = &absent::displays();
  DeviceFacts* device = &absent::device();
  Network* network = &absent::network();
  SecretStore* secrets = &absent::secrets();
  HelperService* helper_service = &absent::helper_service();
};

}  // namespace korvane::platform
