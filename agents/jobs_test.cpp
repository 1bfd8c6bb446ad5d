/*
 * Checks the chain walk, the matching of chains to agent-list entries, the parsing of the start
 * output and the timed wait. Tests that need session records write them as files below a test
 * folder through record(), while the cycle test passes its links directly. The wait test uses a
 * manual clock and a listing function of its own, so it neither sleeps for real nor asks for
 * actual agents.
 */
#include "agents/jobs.h"

#include <gmock/gmock.h>

#include "agents/test_support.h"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;

class JobsTest : public AgentsTest {
 protected:
  // Writes one session record. Without `by` the "supersededBy" member is left out, so the record
  // yields no link.
  void record(const std::string& id, const std::optional<std::string>& by) {
    json r = {{"sessionId", id}};
    if (by) r["supersededBy"] = *by;
    write_file(claude_dir_ / "korvane" / "sessions" / (id + ".json"), r.dump());
  }
};

TEST_F(JobsTest, SessionChainsFollowSupersessionNewestFirst) {
  EXPECT_THAT(session_chain("C"), ElementsAre("C"));  // no sessions folder yet
  record("A", "B");
  record("B", "C");
  // An unreadable record must be skipped without spoiling the links read from the others.
  write_file(claude_dir_ / "korvane" / "sessions" / "broken.json", "{not json");
  EXPECT_THAT(session_chain("C"), ElementsAre("C", "B", "A"));
  EXPECT_THAT(session_chain("B"), ElementsAre("B", "A"));
  EXPECT_THAT(session_chain("A"), ElementsAre("A"));
}

TEST(SessionChain, CyclesEndTheWalk) {
  // From A the walk finds B, which A replaced; from B it finds A again, already in the chain, and
  // stops.
  EXPECT_THAT(session_chain_from("A", {{"A", "B"}, {"B", "A"}}), ElementsAre("A", "B"));
}

TEST_F(JobsTest, MatchingAChainToItsJob) {
  const std::string oldest = "1a2b3c4d-0000-0000-0000-000000000000";
  record(oldest, "S");
  const json list = json::array({
      "not an object",
      {{"sessionId", "S"}, {"kind", "interactive"}, {"id", "inter123"}},
      {{"id", "1a2b3c4d"}, {"sessionId", "other"}, {"name", "job"}},
  });
  // The chain is S, then the oldest id. The interactive entry is passed over although its session
  // is S, and "other" is in no chain, so the match comes from the eight-character id.
  const auto job = find_background_job(list, session_chain("S"));
  ASSERT_TRUE(job);
  EXPECT_EQ(*job, (BackgroundJob{"1a2b3c4d", "other", "job"}));
  EXPECT_TRUE(chain_has_job(list, "S"));  // the interactive entry itself

  // A seven-character id never matches by prefix; the session id does directly.
  const json short_id = json::array({{{"id", "1a2b3c4"}, {"sessionId", "x"}}});
  EXPECT_FALSE(find_background_job(short_id, session_chain("S")));
  const json by_session = json::array({{{"sessionId", oldest}}});
  // The entry has no "id", so the expected one is cut from its session id.
  EXPECT_EQ(find_background_job(by_session, session_chain("S")), (BackgroundJob{"1a2b3c4d", oldest, std::nullopt}));
  // A null list and an object both count as having no jobs.
  EXPECT_FALSE(find_background_job(json(), {"S"}));
  EXPECT_FALSE(chain_has_job(json::object(), "S"));
}

TEST_F(JobsTest, AJobRunsWhileItsEntryHasAPid) {
  EXPECT_FALSE(job_running(json::array({{{"sessionId", "S"}, {"pid", nullptr}}}), "S"));
  EXPECT_FALSE(job_running(json::array({{{"sessionId", "S"}}}), "S"));
  // Pid 0 still counts as present; only null or a missing member means not running.
  EXPECT_TRUE(job_running(json::array({{{"sessionId", "S"}, {"pid", 0}}}), "S"));
  // There is no "sessionId" here: the eight-character id matches as the beginning of "abcdefgh-1".
  EXPECT_TRUE(job_running(json::array({{{"id", "abcdefgh"}, {"pid", 7}}}), "abcdefgh-1"));
}

TEST(ParseBackgroundedId, FindsTheIdBetweenTheFirstTwoDots) {
  // The cases cover colour sequences inside the line, an id without a second dot, ids with a slash
  // or a space, the word not at the start, and a sequence cut off before its letter.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"backgrounded · 1a2b3c4d · name", "1a2b3c4d"},
      {"Starting…\r\n\x1b[1;32mbackgrounded\x1b[0m · \x1b[36m1a2b3c4d\x1b[0m · x\r\n", "1a2b3c4d"},
      {"  backgrounded job · abc-DEF-9", "abc-DEF-9"},
      {"backgrounded\nbackgrounded · a/b · x\nbackgrounded · a b · x", std::nullopt},
      {"backgrounded 1a2b3c4d", std::nullopt},
      {"said backgrounded · 1a2b3c4d", std::nullopt},
      {"\x1b[1mbackgrounded · \x1b[", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(parse_backgrounded_id(text), id) << text;
}

TEST(WaitForJob, LooksAboutOnceASecondForThirtySeconds) {
  ManualClock clock;
  int looks = 0;
  const auto never = wait_for_job("1a2b3c4d", clock, [&]() -> std::optional<json> {
    ++looks;
    return json::array();
  });
  EXPECT_EQ(never, (std::expected<std::string, std::string>(std::unexpected(
                       "claude started it as 1a2b3c4d, but that session did not show up within 30 s."))));
  // Looks happen at 0 to 29 s; at 30 s the limit is reached before another one.
  EXPECT_EQ(looks, 30);

  looks = 0;
  const auto found = wait_for_job("1a2b3c4d", clock, [&]() -> std::optional<json> {
    // The first two listings fail outright, which must lead to another look and not to an error.
    if (++looks < 3) return std::nullopt;
    return json::array({{{"sessionId", "1a2b3c4d-5555"}}});
  });
  EXPECT_EQ(found, (std::expected<std::string, std::string>("1a2b3c4d-5555")));
}

}  // namespace
}  // namespace korvane::testing
