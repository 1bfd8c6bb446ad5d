#include "transcripts/costs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "base/clock.h"
#include "services/test_server.h"
#include "transcripts/test_files.h"

namespace korvane {
namespace {

using transcript_tests::read_file;
using transcript_tests::TempDir;
using transcript_tests::write_file;

constexpr std::uint64_t kNow = 1'741'608'000'000;  // 2025-03-10T12:00:00Z

class CostsRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    app.clock = &clock;
    app.runtime = &runtime;
    std::filesystem::create_directories(scenario());
  }

  std::filesystem::path scenario() const { return dir.path() / "scenario"; }
  std::filesystem::path report_file() const { return dir.path() / "data" / "ccusage-daily.json"; }

  CostsSetup setup() const {
    CostsSetup s;
    s.ccusage = std::filesystem::path(KORVANE_SOURCE_DIR) / "tests" / "fakes" / "ccusage";
    s.env = Environment::current();
    s.env.set("FAKE_CCUSAGE_DIR", scenario().string());
    s.data_folder = dir.path() / "data";
    return s;
  }

  void play(const std::string& out, const std::string& err = "", int status = 0) {
    write_file(scenario() / "stdout", out);
    write_file(scenario() / "stderr", err);
    write_file(scenario() / "status", std::to_string(status));
  }

  std::vector<std::string> argv() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(scenario() / "argv"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir;
  ManualClock clock{kNow};
  Runtime runtime{2};
  App app;
};

TEST_F(CostsRefresh, ReportsTheWholeHistoryAndKeepsIt) {
  play(R"({"totals":{"totalCost":1.5},"daily":[{"date":"2025-03-09","totalCost":1.5}]})",
       "WARN  pricing data is cached\n");
  const auto report = costs_refresh(app, 0, setup());
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(argv(), (std::vector<std::string>{"claude", "daily", "--json", "--instances", "--offline"}));
  EXPECT_EQ(report->dump(), R"({"data":{"daily":[{"date":"2025-03-09","totalCost":1.5}],"prices":"offline",)"
                            R"("totals":{"totalCost":1.5}},"fetchedAt":1741608000000})");
  EXPECT_EQ(read_file(report_file()), report->dump());
  EXPECT_FALSE(std::filesystem::exists(report_file().string() + ".tmp"));
}

TEST_F(CostsRefresh, AClaudeFolderThatNeverHeldASessionHasNoUsageYet) {
  play("", "No valid Claude data directories found in CLAUDE_CONFIG_DIR.", 1);
  CostsSetup s = setup();
  s.claude_dir = dir.path() / "claude";
  std::filesystem::create_directories(*s.claude_dir);
  const auto report = costs_refresh(app, 0, s);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["data"]["daily"], json::array());
  EXPECT_FALSE(std::filesystem::exists(scenario() / "argv")) << "ccusage is not asked";
  // Once a session wrote its transcripts, ccusage reads them.
  std::filesystem::create_directories(*s.claude_dir / "projects");
  play(R"({"totals":{"totalCost":1.5},"daily":[]})");
  ASSERT_TRUE(costs_refresh(app, 0, s));
  EXPECT_TRUE(std::filesystem::exists(scenario() / "argv"));
}

TEST_F(CostsRefresh, StartsFromTheDayThatManyDaysBack) {
  play("{}");
  ASSERT_TRUE(costs_refresh(app, 30, setup()));
  const auto args = argv();
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[4], "--since");
  EXPECT_EQ(args[5], local_date_days_back(kNow, 30));
  EXPECT_EQ(args[5].size(), 8u);
  EXPECT_EQ(args[5].find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(CostsRefresh, FailuresGiveTheirSentencesAndKeepTheLastReport) {
  write_file(report_file(), "last good report");
  struct Case {
    std::string out, err;
    int status;
    std::string expected;  // a prefix for the parser's sentences
  };
  const Case cases[] = {
      {"", "npm warn config\n  Error: no usage data found  \n\n\n", 1, "Error: no usage data found"},
      {"{}", "", 1, "ccusage failed"},
      {"", " \n\t\n", 2, "ccusage failed"},
      {"Loading usage data\u2026\n{}", "", 0, "ccusage returned no JSON: "},
      {"", "", 0, "ccusage returned no JSON: "},
  };
  for (const Case& c : cases) {
    play(c.out, c.err, c.status);
    const auto report = costs_refresh(app, 0, setup());
    ASSERT_FALSE(report) << c.expected;
    EXPECT_TRUE(report.error().starts_with(c.expected)) << report.error();
    if (c.expected.ends_with(": ")) {
      EXPECT_GT(report.error().size(), c.expected.size());  // the parser's own words follow
    }
  }
  EXPECT_EQ(read_file(report_file()), "last good report");
}

TEST_F(CostsRefresh, AProgramThatCannotStartOrDoesNotFinish) {
  CostsSetup missing = setup();
  missing.ccusage = dir.path() / "no-such-ccusage";
  const auto not_started = costs_refresh(app, 0, missing);
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error(), "could not run ccusage: No such file or directory (os error 2)");

  write_file(scenario() / "sleep", "30");
  CostsSetup slow = setup();
  slow.time_limit = std::chrono::seconds(1);
  const auto stopped = costs_refresh(app, 0, slow);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "ccusage did not finish within 1 s");
}

// A loopback port that takes connections and never answers, or that refuses them.
struct Port {
  explicit Port(bool listening) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "no loopback port";
    port = ntohs(a.sin_port);
    if (listening) (void)::listen(fd, 4);
  }
  ~Port() { ::close(fd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/prices.json"; }
  int fd;
  int port = 0;
};

TEST_F(CostsRefresh, UsesTheBuiltInPricesWhenThePriceListDoesNotAnswerQuickly) {
  play(R"({"daily":[]})");
  testing_support::TestServer answers;
  answers.serve("/prices.json", "{}");
  const Port silent(true);
  std::string refused;
  {
    const Port closed(false);
    refused = closed.url();
  }
  const struct {
    std::string price_list;
    std::string prices;
  } cases[] = {
      {answers.url("/prices.json"), "online"}, {silent.url(), "offline"}, {refused, "offline"}, {"", "offline"}};
  for (const auto& c : cases) {
    CostsSetup s = setup();
    s.price_list = c.price_list;
    s.price_wait = std::chrono::milliseconds(300);
    const auto report = costs_refresh(app, 0, s);
    ASSERT_TRUE(report) << c.price_list;
    EXPECT_EQ((*report)["data"]["prices"], c.prices) << c.price_list;
    const auto args = argv();
    EXPECT_EQ(std::count(args.begin(), args.end(), "--offline"), c.prices == "offline" ? 1 : 0) << c.price_list;
  }
}

TEST_F(CostsRefresh, PreviewModeAndAnUnwritableFolderKeepNothing) {
  play(R"({"daily":[]})");
  write_file(report_file(), "old");
  CostsSetup preview = setup();
  preview.preview = true;
  ASSERT_TRUE(costs_refresh(app, 0, preview));
  EXPECT_EQ(read_file(report_file()), "old");

  CostsSetup blocked = setup();
  blocked.data_folder = report_file() / "not-a-folder";
  const auto report = costs_refresh(app, 0, blocked);
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["data"], json::parse(R"({"daily":[],"prices":"offline"})"));

  CostsSetup nowhere = setup();
  nowhere.data_folder.reset();
  EXPECT_TRUE(costs_refresh(app, 0, nowhere));
  EXPECT_EQ(read_file(report_file()), "old");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(ProjectFolderPaths, NamesEachProjectFolderByTheWorkingFolderItsTranscriptsRecord) {
  transcript_tests::TempDir dir;
  const auto projects = dir.path() / "projects";
  transcript_tests::write_file(projects / "-home-ann-code-billing" / "a.jsonl",
                               "{\"type\":\"summary\"}\n{\"cwd\":\"/home/ann/code/billing\",\"type\":\"user\"}\n");
  transcript_tests::write_file(projects / "-tmp-quiet" / "b.jsonl", "{\"type\":\"summary\"}\nnot json\n");
  // A line cut at the end of what was read is not taken.
  transcript_tests::write_file(projects / "-tmp-cut" / "c.jsonl", "{\"cwd\":\"/tmp/cut\"}");
  const json report = json::parse(
      R"({"projects":{"-home-ann-code-billing":[],"-tmp-quiet":[],"-tmp-cut":[],"-gone":[],"../projects/-tmp-quiet":[]}})");
  EXPECT_EQ(project_folder_paths(dir.path(), report).dump(), R"({"-home-ann-code-billing":"/home/ann/code/billing"})");
  EXPECT_EQ(project_folder_paths(dir.path(), json::parse(R"({"daily":[]})")).dump(), "{}");
}

}  // namespace
}  // namespace korvane
