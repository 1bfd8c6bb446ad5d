#pragma once
// One of each platform double plus a QueueEventLoop, wired together, for tests:
//
//   FakePlatform fake;
//   App app{.platform = fake.platform()};
//   ... run the code under test ...
//   fake.loop.run_pending();                 // run what it posted to "main"
//   auto e = fake.events.wait_for("korvane://floats");
//
// The test's thread is the loop thread until something else runs the loop, so
// EventLoop::call runs inline there. The doubles of loop-thread-only interfaces
// note calls made elsewhere: `off_loop_calls()` lists them.
#include <string>
#include <vector>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_emitter.h"
#include "platform/fake/fake_facts.h"
#include "platform/fake/fake_file_watcher.h"
#include "platform/fake/fake_menus.h"
#include "platform/fake/fake_windows.h"
#include "platform/loop/queue_loop.h"
#include "platform/platform.h"

namespace korvane::platform {

class FakePlatform {
 public:
  FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  QueueEventLoop loop;
  FakeEmitter events;
  FakeFileWatcher watcher;
  FakeWindows windows;
  FakeMenus menus;
  FakeTray tray;
  FakeClipboard clipboard;
  FakeOpener opener;
  FakeNotifier notifier;
  FakeDisplays displays;
  FakeDevice device;
  FakeNetwork network;
  FakeSecrets secrets;
  FakeHelperService helper_service;

  // Pointers to the members above.
  Platform platform();
  void fill(Platform& p);
  // Calls of windows, menus, tray, clipboard and displays made off the loop thread.
  std::vector<std::string> off_loop_calls() const;
};

}  // namespace korvane::platform
