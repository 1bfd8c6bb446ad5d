#include "app/shell/screenshot.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/os_error.h"

namespace korvane {

std::chrono::milliseconds shot_delay(const std::optional<std::string>& value) {
  constexpr std::chrono::milliseconds fallback(5000);
  if (!value || value->empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(value->c_str(), &end);
  if (end == value->c_str() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0 ||
      seconds > 86400) {
    return fallback;
  }
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

void snapshot_done(const std::string& path, const std::expected<std::string, std::string>& png, const ShotExit& exit) {
  if (!png || png->empty()) {
    std::fprintf(exit.err, "shot: no image\n");
    return exit.exit(1);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(exit.err, "shot: %s: %s\n", path.c_str(), last_os_error().c_str());
    return exit.exit(1);
  }
  const bool written = std::fwrite(png->data(), 1, png->size(), f) == png->size();
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::fprintf(exit.err, "shot: %s: %s\n", path.c_str(), os_error_text(written ? errno : saved).c_str());
    return exit.exit(1);
  }
  exit.exit(0);
}

void take_screenshot(App& app, std::string path, std::chrono::milliseconds delay, ShotExit exit) {
  std::this_thread::sleep_for(delay);
  auto& loop = *app.platform.loop;
  loop.post([&app, path = std::move(path), exit = std::move(exit)] {
    auto* windows = app.platform.windows;
    if (!windows || !windows->exists("main")) {
      std::fprintf(exit.err, "shot: no main window\n");
      return exit.exit(1);
    }
    windows->snapshot_png("main", [path, exit](platform::Result<std::string> png) { snapshot_done(path, png, exit); });
  });
}

}  // namespace korvane
