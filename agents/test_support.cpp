#include "agents/test_support.h"

#include <fstream>
#include <sstream>

#include "agents/agent_list.h"
#include "agents/worktrees.h"
#include "base/process.h"

namespace korvane::testing {

fs::path fakes_dir() { return fs::path(KORVANE_SOURCE_DIR) / "tests" / "fakes"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string run_ok(const std::vector<std::string>& argv, const fs::path& cwd) {
  ProcessSpec proc;
  proc.program = argv.at(0);
  proc.args.assign(argv.begin() + 1, argv.end());
  proc.env = Environment::current();
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"GIT_AUTHOR_NAME", "Test"},
                                                        {"GIT_AUTHOR_EMAIL", "test@example.com"},
                                                        {"GIT_COMMITTER_NAME", "Test"},
                                                        {"GIT_COMMITTER_EMAIL", "test@example.com"}}) {
    proc.env.set(name, value);
  }
  if (!cwd.empty()) proc.cwd = cwd;
  const auto run = run_process(proc);
  EXPECT_TRUE(run && run->success()) << argv.at(0) << " " << (argv.size() > 1 ? argv[1] : "") << ": "
                                     << (run ? run->err : run.error());
  return run ? run->out : std::string();
}

Environment AgentsTest::base_env() const {
  Environment env = Environment::current();
  env.set("CLAUDE_CONFIG_DIR", claude_dir_.string());
  env.set("GIT_AUTHOR_NAME", "Test");
  env.set("GIT_AUTHOR_EMAIL", "test@example.com");
  env.set("GIT_COMMITTER_NAME", "Test");
  env.set("GIT_COMMITTER_EMAIL", "test@example.com");
  return env;
}

void AgentsTest::SetUp() {
  char pattern[] = "/tmp/korvane-agents-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  root_ = fs::canonical(pattern);
  claude_dir_ = root_ / "claude";
  data_dir_ = root_ / "data";
  fs::create_directories(claude_dir_ / "korvane");
  ptys_ = std::make_shared<Ptys>();
  app_.states.manage(ptys_);
  app_.platform.events = &events_;
  use_host(base_env());
  cli_agents_cache().clear();
  set_setup_new_worktree([](App&, const fs::path&) {});
}

std::string AgentsTest::default_login_path() { return fakes_dir().string() + ":/usr/local/bin:/usr/bin:/bin"; }

void AgentsTest::use_host(const Environment& env, bool preview, bool claude_found, std::string login_path) {
  AgentHost host;
  host.claude_dir = [dir = claude_dir_] { return dir; };
  host.data_dir = [dir = data_dir_]() -> std::optional<fs::path> { return dir; };
  host.login_shell_path = [login_path] { return login_path; };
  host.find_claude = [claude_found]() -> std::optional<fs::path> {
    if (!claude_found) return std::nullopt;
    return fakes_dir() / "claude";
  };
  host.environment = [env] { return env; };
  host.preview = [preview] { return preview; };
  set_agent_host(std::move(host));
}

void AgentsTest::use_manual_clock() {
  app_.clock = &clock_;
  cli_agents_cache().use_clock(clock_);
}

void AgentsTest::TearDown() {
  for (const auto& key : ptys_->keys()) kill_pty(app_, *ptys_, key);
  EXPECT_TRUE(ptys_->wait_for_readers(std::chrono::seconds(5)));
  ProcessSpec cleanup;
  cleanup.program = (fakes_dir() / "claude").string();
  cleanup.args = {"__cleanup"};
  cleanup.env = base_env();
  cleanup.env.set("PATH", default_login_path());
  (void)run_process(cleanup);
  set_agent_host(default_agent_host());
  cli_agents_cache().use_clock(system_clock());
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void AgentsTest::write_scenario(const json& scenario) {
  write_file(claude_dir_ / ".fake" / "scenario.json", scenario.dump());
}

std::vector<json> AgentsTest::claude_runs() const {
  std::vector<json> runs;
  std::istringstream lines(read_file(claude_dir_ / ".fake" / "log.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) runs.push_back(json::parse(line));
  }
  return runs;
}

std::vector<std::vector<std::string>> AgentsTest::claude_argvs() const {
  std::vector<std::vector<std::string>> argvs;
  for (const auto& run : claude_runs()) argvs.push_back(run["argv"].get<std::vector<std::string>>());
  return argvs;
}

fs::path AgentsTest::make_repo(const std::string& name) {
  const fs::path repo = root_ / name;
  fs::create_directories(repo);
  run_ok({"git", "init", "-q", "-b", "main"}, repo);
  run_ok({"git", "commit", "-q", "--allow-empty", "-m", "first"}, repo);
  return repo;
}

}  // namespace korvane::testing
