#pragma once
// A window fixture on the fake platform: a temporary data folder, windows.json in
// it, savers collected instead of started so tests run them at chosen moments.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/fake/fake_platform.h"
#include "windows/frames.h"

namespace korvane::testing {

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() {
    dir = std::filesystem::temp_directory_path() /
          ("korvane-windows-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir);
    make_platform();
  }
  ~WindowFixture() override { std::filesystem::remove_all(dir); }

  // A fresh process: new platform and state, the same data folder.
  void make_platform() {
    fake = std::make_unique<platform::FakePlatform>();
    state = std::make_unique<WindowState>();
    state->start_saver = [this](std::function<void()> task) { savers.push_back(std::move(task)); };
    state->windows_path = [this] { return std::optional(dir / "windows.json"); };
    state->data_folder = [this] { return std::optional(dir); };
    state->may_write_grids = [] { return true; };
    state->log_line = [this](const std::string& line) { log.push_back(line); };
    savers.clear();
    log.clear();
    platform::WindowOptions main;
    main.label = "main";
    ASSERT_TRUE(fake->windows.create(main));
  }

  WindowContext cx() { return WindowContext{fake->platform(), *state, clock}; }
  void start() { start_windows(cx()); }

  void run_savers() {
    while (!savers.empty()) {
      auto task = std::move(savers.front());
      savers.pop_front();
      task();
    }
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
  std::vector<std::string> event_labels(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : fake->events.named(name)) out.push_back(e.target.label.value_or("*"));
    return out;
  }

  // Calls of the operation `op`, whatever their arguments.
  static std::size_t count_op(const platform::FakeCalls& calls, const std::string& op) {
    std::size_t n = 0;
    for (const auto& line : calls.calls())
      if (line == op || line.starts_with(op + " ")) ++n;
    return n;
  }

  static int& counter() {
    static int n = 0;
    return n;
  }

  std::filesystem::path dir;
  ManualClock clock;
  std::unique_ptr<platform::FakePlatform> fake;
  std::unique_ptr<WindowState> state;
  std::deque<std::function<void()>> savers;
  std::vector<std::string> log;
};

}  // namespace korvane::testing
