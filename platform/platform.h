#pragma once
// The facilities a host (desktop, browser, or the test fake) offers the core.
// Each member is an interface of platform/; the host owns the objects.
#include "platform/event_loop.h"
#include "platform/events.h"
#include "platform/file_watcher.h"

namespace korvane::platform {

struct Platform {
  EventLoop* loop = nullptr;
  Emitter* events = nullptr;
  FileWatcher* watcher = nullptr;
};

}  // namespace korvane::platform
