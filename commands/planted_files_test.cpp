// A FIFO planted where a record file is expected: every reader answers at once
// (missing or refused), none waits for a writer that never comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "agents/codex.h"
#include "agents/host.h"
#include "app/folders.h"
#include "app/session_files.h"
#include "base/clock.h"
#include "base/test_support.h"
#include "supervision/handoff.h"
#include "transcripts/measure.h"
#include "transcripts/retention.h"
#include "underway/settings.h"
#include "windows/float.h"
#include "workspaces/runner.h"
#include "workspaces/scripts.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct Row {
  const char* name;
  fs::path fifo;  // under the temporary root
  std::function<void(const fs::path& root)> read;
};

TEST(PlantedFiles, AFifoInPlaceOfARecordNeverHoldsItsReader) {
  testing_support::TempDir tmp;
  const fs::path root = tmp.path();
  const EnvView env = EnvView::fixed({{"HOME", root.string()},
                                      {"CLAUDE_CONFIG_DIR", (root / "claude").string()},
                                      {"XDG_DATA_HOME", (root / "data").string()}});
  const fs::path data = *data_dir(env);
  AgentHost host = default_agent_host();
  host.data_dir = [data] { return std::optional(data); };
  set_agent_host(host);
  const Row rows[] = {
      {"underway settings", "underway.json",
       [](const fs::path& r) { EXPECT_FALSE(read_settings_file(r / "underway.json")); }},
      {"hand-offs", "handoffs.json",
       [](const fs::path& r) { EXPECT_TRUE(load_handoffs(r / "handoffs.json").empty()); }},
      {"codex agents", data / "codex.json", [](const fs::path&) { EXPECT_TRUE(load_codex_agents().empty()); }},
      {"project scripts", "project/conductor.json",
       [&](const fs::path& r) { EXPECT_NE(load_scripts(r / "project", env).source, "conductor.json"); }},
      {"claude settings", "claude/settings.json",
       [&](const fs::path&) { EXPECT_EQ(retention_set(30, env).error(), "not a regular file"); }},
      {"workspace ports", data / "ports.json", [&](const fs::path& r) { EXPECT_GT(workspace_port(r, env), 0); }},
      {"grid windows", data / "grids.json",
       [&](const fs::path&) {
         WindowState state;
         state.data_folder = [&] { return std::optional(data); };
         EXPECT_EQ(load_grids(state), json::object());
       }},
      {"a transcript", "claude/projects/" + project_folder_name("/w") + "/s.jsonl",
       [](const fs::path& r) {
         History history;
         EXPECT_EQ(*turn_history(history, "/w", r / "claude", system_clock()), json::array());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path fifo = root / row.fifo;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto done = std::async(std::launch::async, [&] { row.read(root); });
    if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      // Held on the FIFO: a writer that opens and closes lets it go, then fail.
      const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      done.wait();
      ADD_FAILURE() << "the reader waited on the FIFO";
    }
    fs::remove(fifo);
  }
  set_agent_host(default_agent_host());
}

}  // namespace
}  // namespace korvane
