#pragma once
// Shared set-up of the agents tests: temporary Claude and data folders, the fake
// claude, codex and gh programs on the children's PATH, a recording emitter and
// a terminal registry.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agents/host.h"
#include "agents/pty.h"
#include "app/app.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/fake/fake_emitter.h"

namespace korvane::testing {

namespace fs = std::filesystem;

fs::path fakes_dir();
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text);
// Runs a command (argv) in `cwd`; fails the test when it exits non-zero.
std::string run_ok(const std::vector<std::string>& argv, const fs::path& cwd = {});

class AgentsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the host: the environment every child starts from gets `extra`.
  void use_host(const Environment& env, bool preview = false, bool claude_found = true,
                std::string login_path = default_login_path());
  // The fakes, then the system's folders.
  static std::string default_login_path();
  void write_scenario(const json& scenario);
  // The fake claude's runs so far: {"argv", "cwd", "env"} each.
  std::vector<json> claude_runs() const;
  std::vector<std::vector<std::string>> claude_argvs() const;
  // A git repository with one commit under root_/<name>.
  fs::path make_repo(const std::string& name);
  // An environment like the application's: this process's, with the Claude folder
  // and git's identity.
  Environment base_env() const;
  // Time of the application and of the agent-list cache goes by `clock_` only.
  void use_manual_clock();

  fs::path root_;
  fs::path claude_dir_;
  fs::path data_dir_;
  platform::FakeEmitter events_;
  ManualClock clock_{1'700'000'000'000};
  App app_;
  std::shared_ptr<Ptys> ptys_;
};

}  // namespace korvane::testing
