#pragma once
// The facilities a host (desktop, browser, or the test fake) offers the core.
// Each member is an interface of platform/; the host owns the objects, which live
// until the process ends. Each header says on which thread its methods run.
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
  EventLoop* loop = nullptr;
  Emitter* events = nullptr;
  FileWatcher* watcher = nullptr;
  Windows* windows = nullptr;
  Menus* menus = nullptr;
  Tray* tray = nullptr;
  Clipboard* clipboard = nullptr;
  Opener* opener = nullptr;
  Notifier* notifier = nullptr;
  Displays* displays = nullptr;
  DeviceFacts* device = nullptr;
  Network* network = nullptr;
  SecretStore* secrets = nullptr;
  HelperService* helper_service = nullptr;
};

}  // namespace korvane::platform
