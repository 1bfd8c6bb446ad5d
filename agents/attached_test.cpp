#include "agents/attached.h"

#include <gmock/gmock.h>

#include "agents/pty_registry.h"
#include "agents/test_support.h"

namespace korvane::testing {
namespace {

using ::testing::UnorderedElementsAre;

class AttachedTest : public AgentsTest {
 protected:
  fs::path file() const { return claude_dir_ / "korvane" / "attached.json"; }
  void open_sleeper(const std::string& key) {
    ASSERT_EQ(pty_open(app_, *ptys_, key, {"/bin/sh", "-c", "sleep 100"}, root_.string(), 80, 24, std::nullopt),
              CommandResult(true));
  }
};

TEST_F(AttachedTest, TheFileIsByteExact) {
  app_.clock = &clock_;
  open_sleeper("ab");
  EXPECT_EQ(read_file(file()), R"({"sessions":["ab"],"updatedAt":1700000000000})");
  write_attached(std::vector<std::string>{}, clock_);
  EXPECT_EQ(read_file(file()), R"({"sessions":[],"updatedAt":1700000000000})");
  EXPECT_FALSE(fs::exists(claude_dir_ / "korvane" / "attached.json.tmp"));
}

TEST_F(AttachedTest, TrustTerminalsAreLeftOutAndEndsAreWritten) {
  open_sleeper("ab");
  open_sleeper("trust:/Users/x/proj");
  open_sleeper("run:ab:dev");
  const json doc = json::parse(read_file(file()));
  EXPECT_THAT(doc["sessions"].get<std::vector<std::string>>(), UnorderedElementsAre("ab", "run:ab:dev"));
  kill_pty(app_, *ptys_, "run:ab:dev");
  EXPECT_EQ(json::parse(read_file(file()))["sessions"], json::array({"ab"}));
  // A terminal ending by itself is written too.
  ASSERT_EQ(pty_open(app_, *ptys_, "short", {"/bin/sh", "-c", "exit 0"}, root_.string(), 80, 24, std::nullopt),
            CommandResult(true));
  ASSERT_TRUE(events_.wait_until(
      [](const std::vector<platform::EmittedEvent>& all) {
        for (const auto& e : all) {
          if (e.name == "pty://exit" && e.payload["key"] == "short") return true;
        }
        return false;
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(json::parse(read_file(file()))["sessions"], json::array({"ab"}));
}

TEST_F(AttachedTest, NothingIsWrittenInPreviewOrWithoutTheSharedFolder) {
  use_host(base_env(), /*preview=*/true);
  open_sleeper("ab");
  EXPECT_FALSE(fs::exists(file()));
  use_host(base_env());
  fs::remove_all(claude_dir_ / "korvane");
  write_attached(std::vector<std::string>{"x"});
  EXPECT_FALSE(fs::exists(claude_dir_ / "korvane"));
}

TEST_F(AttachedTest, AListTakenEarlierNeverReplacesALaterOne) {
  std::unordered_map<std::string, PtySession> sessions;
  sessions.emplace("older", PtySession{});
  const AttachedSnapshot older = attached_keys(sessions);
  sessions.clear();
  sessions.emplace("newer", PtySession{});
  const AttachedSnapshot newer = attached_keys(sessions);
  write_attached(newer, system_clock());
  write_attached(older, system_clock());
  EXPECT_EQ(json::parse(read_file(file()))["sessions"], json::array({"newer"}));
}

TEST_F(AttachedTest, TheWriterPublishesEveryTenSeconds) {
  app_.clock = &clock_;
  open_sleeper("ab");
  int passes = 0;
  publish_attached(app_, [&] { return passes++ < 2; });
  EXPECT_EQ(read_file(file()), R"({"sessions":["ab"],"updatedAt":1700000010000})");
}

}  // namespace
}  // namespace korvane::testing
