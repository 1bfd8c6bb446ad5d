#pragma once
// Screenshot mode (preview only): after a delay, a PNG of the visible part of the
// main window's page is written to KORVANE_SHOT and the application ends with
// status 0, or with 1 and a "shot: …" line on stderr.
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"

namespace korvane {

// KORVANE_SHOT_DELAY as seconds (fractions allowed); 5 s when absent, not a
// number, negative, not finite or over a day.
std::chrono::milliseconds shot_delay(const std::optional<std::string>& value);

struct ShotExit {
  // Ends the application with the code (normally an exit request to the loop).
  std::function<void(int)> exit;
  std::FILE* err = stderr;
};

// The body of the screenshot thread: sleeps, then asks the main thread for the
// snapshot; the outcome ends the application through `exit`.
void take_screenshot(App& app, std::string path, std::chrono::milliseconds delay, ShotExit exit);

// What the snapshot's completion does with the picture (main thread).
void snapshot_done(const std::string& path, const std::expected<std::string, std::string>& png, const ShotExit& exit);

}  // namespace korvane
