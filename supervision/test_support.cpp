#include "supervision/test_support.h"

#include "agents/agent_list.h"
#include "app/session_files.h"
#include "base/process.h"

namespace korvane::testing {

void SupervisionTest::SetUp() {
  AgentsTest::SetUp();
  use_manual_clock();
}

void SupervisionTest::plugin(const std::vector<std::string>& args) {
  ProcessSpec run;
  run.program = (fakes_dir() / "plugin").string();
  run.args = args;
  run.env = base_env();
  run.cwd = root_;
  const auto done = run_process(run);
  ASSERT_TRUE(done && done->success()) << (done ? done->err : done.error());
}

HandoffContext SupervisionTest::handoff_context() {
  HandoffContext ctx = default_handoff_context(handoffs_, &events_);
  ctx.respawn.clock = &clock_;
  ctx.respawn.list_agents = [this] { return agents_; };
  ctx.spawn_worker = [this](const std::string& id, const std::string&, const std::string&) { workers_.push_back(id); };
  return ctx;
}

void SupervisionTest::transcript(const std::string& session_id, const fs::path& cwd) {
  write_file(claude_dir_ / "projects" / project_folder_name(cwd.string()) / (session_id + ".jsonl"),
             R"({"type":"user","message":{"content":"hi"}})"
             "\n");
}

}  // namespace korvane::testing
