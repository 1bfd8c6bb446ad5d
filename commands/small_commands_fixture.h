#pragma once
// A fixture for tests of the small commands through the dispatch: a fake
// platform, the small commands' bodies, and a Claude folder and data folder in a
// temporary folder (set in the environment for the test's length; no other thread
// reads the environment meanwhile).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/app.h"
#include "commands/dispatch.h"
#include "platform/fake/fake_platform.h"
#include "workspaces/test_repo.h"

namespace korvane {

namespace testing {

class SmallCommands : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path claude = dir.path() / "claude";
  std::filesystem::path shared = claude / "korvane";
  std::filesystem::path data = dir.path() / "data" / "com.korvane.desktop";
  platform::FakePlatform fake;
  App app{.platform = fake.platform()};

  SmallCommands() {
    set_env("CLAUDE_CONFIG_DIR", claude.string());
    set_env("XDG_DATA_HOME", (dir.path() / "data").string());
    set_env("KORVANE_PREVIEW", std::nullopt);
    set_env("KORVANE_SHOT", std::nullopt);
    set_env("KORVANE_ORDER", std::nullopt);
  }
  ~SmallCommands() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  // Invokes a synchronous command from `window` and gives its answer as a sorted
  // value (member order is checked apart, on the reply's text).
  std::expected<json, std::string> call(const std::string& command, json args = json::object(),
                                        const std::string& window = "main") {
    std::optional<CommandResult> answer;
    Invocation inv{command, std::move(args), false, window, [&](CommandResult r) { answer = std::move(r); }};
    EXPECT_TRUE(dispatch_command(app, std::move(inv))) << command;
    if (!answer) return std::unexpected(std::string("no answer"));
    if (!*answer) return std::unexpected(answer->error());
    return json(**answer);
  }

  // The reply's compact text in the member order it leaves the core with.
  std::string reply_text(const std::string& command, json args = json::object()) {
    std::optional<CommandResult> answer;
    Invocation inv{command, std::move(args), false, "main", [&](CommandResult r) { answer = std::move(r); }};
    EXPECT_TRUE(dispatch_command(app, std::move(inv))) << command;
    if (!answer) return "no answer";
    return *answer ? dump_compact(**answer) : "error: " + answer->error();
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testing
}  // namespace korvane
