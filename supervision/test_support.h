#pragma once
// Shared set-up of the supervision tests: the agents tests' folders and fake
// programs, a hand-driven clock, the Handoffs state and the fake plugin.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/test_support.h"
#include "supervision/handoff.h"

namespace korvane::testing {

class SupervisionTest : public AgentsTest {
 protected:
  void SetUp() override;

  // Runs tests/fakes/plugin with these arguments against the Claude folder.
  void plugin(const std::vector<std::string>& args);
  // A handoff context over handoffs_ whose workers are recorded, not started.
  HandoffContext handoff_context();
  fs::path shared() const { return claude_dir_ / "korvane"; }
  // A transcript for the session under the folder's project folder.
  void transcript(const std::string& session_id, const fs::path& cwd);

  std::shared_ptr<Handoffs> handoffs_ = std::make_shared<Handoffs>();
  std::vector<std::string> workers_;  // session ids whose worker was started
  std::optional<json> agents_ = json::array();
};

}  // namespace korvane::testing
