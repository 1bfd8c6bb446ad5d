#pragma once
// The application handle: what commands, hooks and background duties reach
// through. Built once at start-up; lives until the process ends.
#include "app/managed_states.h"
#include "base/clock.h"
#include "base/runtime.h"
#include "platform/platform.h"

namespace korvane {

struct App {
  platform::Platform platform;
  ManagedStates states;
  Runtime* runtime = nullptr;
  const Clock* clock = &system_clock();
};

}  // namespace korvane
