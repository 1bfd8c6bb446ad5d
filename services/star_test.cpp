// The star invitation: its rules against an injected clock, its record, and
// starring through the fake `gh` found on the login shell's PATH.
#include "services/star.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>

#include "app/locate_claude.h"
#include "base/test_support.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_emitter.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr std::uint64_t kDay = 86'400'000;
constexpr std::uint64_t T0 = 1'700'000'000'000;

StarEvent turn() { return {StarEvent::Kind::turn, 0}; }
StarEvent answered() { return {StarEvent::Kind::answered, 0}; }
StarEvent underway(std::uint32_t m) { return {StarEvent::Kind::underway, m}; }

TEST(StarRules, Table) {
  struct Case {
    const char* name;
    StarState before;
    StarEvent event;
    std::uint64_t now;
    std::optional<std::string> reason;
  };
  const StarState fresh{};
  auto seen = [](auto change) {
    StarState s;
    s.firstSeenAt = T0;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"first turn", fresh, turn(), T0, "turn"},
      {"later turn", seen([](StarState& s) { s.firstTurn = true; }), turn(), T0 + kDay, std::nullopt},
      {"fourth answer", seen([](StarState& s) { s.answered = 3; }), answered(), T0 + 4 * kDay, std::nullopt},
      {"fifth answer after three days", seen([](StarState& s) { s.answered = 4; }), answered(), T0 + 3 * kDay,
       "answered"},
      {"fifth answer too soon", seen([](StarState& s) { s.answered = 4; }), answered(), T0 + 3 * kDay - 1,
       std::nullopt},
      {"answers right after the first moment", fresh, answered(), T0, std::nullopt},
      {"clock before the first moment", seen([](StarState& s) { s.answered = 9; }), answered(), T0 - kDay,
       std::nullopt},
      {"14 lid-closed minutes", fresh, underway(14), T0, std::nullopt},
      {"15 lid-closed minutes", fresh, underway(15), T0, "underway"},
      {"shown three times", seen([](StarState& s) { s.shown = 3; }), underway(60), T0, std::nullopt},
      {"dismissed twice", seen([](StarState& s) { s.dismissed = 2; }), underway(60), T0, std::nullopt},
      {"dismissed once", seen([](StarState& s) { s.dismissed = 1; }), underway(60), T0, "underway"},
      {"done", seen([](StarState& s) { s.done = true; }), underway(60), T0, std::nullopt},
      {"quiet for 13 days", seen([](StarState& s) { s.shown = 1, s.lastShownAt = T0; }), underway(60),
       T0 + 14 * kDay - 1, std::nullopt},
      {"quiet for 14 days", seen([](StarState& s) { s.shown = 1, s.lastShownAt = T0; }), underway(60), T0 + 14 * kDay,
       "underway"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StarState s = c.before;
    auto got = apply_star_event(s, c.event, c.now);
    EXPECT_EQ(got ? std::optional(got->reason) : std::nullopt, c.reason);
    if (got && c.event.kind == StarEvent::Kind::underway) {
      EXPECT_EQ(got->minutes, c.event.minutes);
    }
    EXPECT_EQ(s.firstSeenAt, c.before.firstSeenAt ? c.before.firstSeenAt : c.now);
    // Counting a moment never waits for the gate.
    if (c.event.kind == StarEvent::Kind::answered) {
      EXPECT_EQ(s.answered, c.before.answered + 1);
    }
    if (c.event.kind == StarEvent::Kind::turn) {
      EXPECT_TRUE(s.firstTurn);
    }
  }
}

TEST(StarRules, FirstTurnStoppedByTheGateIsSpentForGood) {
  StarState s;
  s.dismissed = 2;
  EXPECT_FALSE(apply_star_event(s, turn(), T0));
  s.dismissed = 0;
  EXPECT_FALSE(apply_star_event(s, turn(), T0 + kDay));
}

TEST(StarRecord, ReadLenientlyWrittenCompactly) {
  StarState shown3;
  shown3.shown = 3;
  const std::vector<std::pair<std::string, StarState>> cases = {
      {R"({"shown":3})", shown3},
      {R"({"other":"x","shown":3})", shown3},
      {R"({"shown":3,"shown":3})", {}},
      {R"({"shown":"3"})", {}},
      {R"({"shown":3.0})", {}},
      {R"({"shown":-1})", {}},
      {R"({"done":1})", {}},
      {"not json", {}},
      {"[]", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_star_state(text), want) << text;
  StarState s{1, 2, 3, 1, true, true, 5};
  EXPECT_EQ(star_state_json(s),
            R"({"firstSeenAt":1,"shown":2,"lastShownAt":3,"dismissed":1,"done":true,"firstTurn":true,"answered":5})");
  EXPECT_EQ(parse_star_state(star_state_json(s)), s);
}

TEST(StarEvents, BadEventsFailWithTheDispatchMessage) {
  const std::string prefix = "invalid args `event` for command `star_event`: ";
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "missing field `kind`"},
      {{{"kind", "nap"}}, "unknown variant `nap`, expected one of `turn`, `answered`, `underway`"},
      {{{"kind", "underway"}}, "missing field `minutes`"},
      {{{"kind", "underway"}, {"minutes", -1}}, "invalid value: integer `-1`, expected u32"},
      {{{"kind", "underway"}, {"minutes", 1.5}}, "invalid type: floating point `1.5`, expected u32"},
      {{{"kind", "underway"}, {"minutes", "15"}}, "invalid type: string \"15\", expected u32"},
  };
  for (const auto& [event, reason] : cases) {
    auto got = read_star_event(event);
    ASSERT_FALSE(got) << event.dump();
    EXPECT_EQ(got.error(), prefix + reason);
  }
  EXPECT_TRUE(read_star_event({{"kind", "turn"}, {"extra", 1}}));
}

// The fake gh, reached through the fake login shell's PATH.
class Starring : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin = top.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(fs::path(KORVANE_SOURCE_DIR) / "tests/fakes/gh", bin / "gh");
    Environment shell_env = Environment::current();
    shell_env.set("FAKE_SHELL_PATH", bin.string() + ":/usr/bin:/bin");
    path = compute_login_shell_path(KORVANE_SOURCE_DIR "/tests/fakes/login-shell", top.path().string(), shell_env);
    ASSERT_TRUE(path.starts_with(bin.string() + ":")) << path;
    // The fake reads its answers from the Claude folder named here.
    old_claude = getenv("CLAUDE_CONFIG_DIR") ? std::optional<std::string>(getenv("CLAUDE_CONFIG_DIR")) : std::nullopt;
    setenv("CLAUDE_CONFIG_DIR", (top.path() / "claude").c_str(), 1);
    gh_answers(json::object());
  }
  void TearDown() override {
    if (old_claude)
      setenv("CLAUDE_CONFIG_DIR", old_claude->c_str(), 1);
    else
      unsetenv("CLAUDE_CONFIG_DIR");
  }
  void gh_answers(const json& answers) { write_file(top.path() / "claude/.fake/gh.json", answers.dump()); }
  std::string gh_log() { return read_file(top.path() / "claude/.fake/gh.log.jsonl"); }

  Star make(bool preview = false) {
    StarOptions o;
    o.data_dir = [this] { return std::optional(top.path() / "data"); };
    o.preview = [preview] { return preview; };
    o.clock = &clock;
    o.gh.path = [this] { return path; };
    o.repository_url = "https://github.com/Korvane/korvane";
    o.opener = &opener;
    o.events = &events;
    return Star(o);
  }
  std::string saved() { return read_file(top.path() / "data/star.json"); }

  TempDir top;
  std::string path;
  std::optional<std::string> old_claude;
  ManualClock clock{T0};
  platform::FakeOpener opener;
  platform::FakeEmitter events;
};

TEST_F(Starring, InvitationModesFollowTheSignedInAccount) {
  const json turn_event = {{"kind", "turn"}};
  const json lid_event = {{"kind", "underway"}, {"minutes", 47}};
  {
    // Signed out: the page will open the repository page.
    Star star = make();
    auto prompt = star.star_event(turn_event);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(dump_compact(*prompt), R"({"reason":"turn","minutes":null,"mode":"web","login":null})");
    EXPECT_EQ(
        saved(),
        R"({"firstSeenAt":1700000000000,"shown":1,"lastShownAt":1700000000000,"dismissed":0,"done":false,"firstTurn":true,"answered":0})");
  }
  // Signed in, a fresh process reading the saved record, fourteen days later.
  gh_answers({{"login", "octocat"}});
  clock.advance(std::chrono::milliseconds(14 * kDay));
  {
    Star star = make();
    auto prompt = star.star_event(lid_event);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(dump_compact(*prompt), R"({"reason":"underway","minutes":47,"mode":"gh","login":"octocat"})");
    EXPECT_EQ(star.snapshot().shown, 2u);
    EXPECT_EQ(star.snapshot().lastShownAt, T0 + 14 * kDay);
  }
  // Already starred: no invitation, and the matter is done without a showing.
  gh_answers({{"login", "octocat"}, {"starred", {"Korvane/korvane"}}});
  clock.advance(std::chrono::milliseconds(14 * kDay));
  {
    Star star = make();
    auto prompt = star.star_event(lid_event);
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->is_null());
    EXPECT_EQ(star.star_done(), json(true));
    EXPECT_EQ(star.snapshot().shown, 2u);
  }
  EXPECT_NE(gh_log().find(R"(["api", "user/starred/Korvane/korvane"])"), std::string::npos) << gh_log();
}

TEST_F(Starring, StarNowThroughGhOrTheBrowser) {
  gh_answers({{"login", "octocat"}});
  {
    Star star = make();
    auto outcome = star.star_now();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, "starred");
    EXPECT_EQ(events.named("korvane://starred").at(0).payload, "starred");
    EXPECT_NE(gh_log().find(R"(["api", "-X", "PUT", "user/starred/Korvane/korvane"])"), std::string::npos);
    EXPECT_TRUE(opener.calls.calls().empty());
    EXPECT_EQ(star.star_done(), json(true));
    // Done for good: no more invitations.
    EXPECT_TRUE(star.star_event({{"kind", "turn"}})->is_null());
  }
  events.clear();
  gh_answers({{"login", "octocat"}, {"star_error", "gh: Resource not accessible (HTTP 403)"}});
  {
    Star star = make();
    EXPECT_EQ(star.star_now().value(), "opened");
    EXPECT_TRUE(opener.calls.called("open_url https://github.com/Korvane/korvane"));
    EXPECT_EQ(events.named("korvane://starred").at(0).payload, "opened");
  }
}

TEST_F(Starring, BrowserThatCannotStartStillEndsTheInvitations) {
  fs::remove(top.path() / "claude/.fake/gh.json");  // signed out
  opener.calls.fail("open_url", "no application can open https links");
  Star star = make();
  auto outcome = star.star_now();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "no application can open https links");
  EXPECT_TRUE(events.events().empty());
  EXPECT_NE(saved().find(R"("done":true)"), std::string::npos);
}

TEST_F(Starring, PreviewModeChangesNothingOnDisk) {
  write_file(top.path() / "data/star.json", R"({"shown":1})");
  Star star = make(true);
  EXPECT_TRUE(star.star_event({{"kind", "turn"}})->is_null());
  EXPECT_EQ(star.star_dismiss(), json(nullptr));
  EXPECT_EQ(star.snapshot().dismissed, 1u);
  EXPECT_EQ(star.snapshot().shown, 1u);
  EXPECT_FALSE(star.snapshot().firstTurn);
  EXPECT_EQ(saved(), R"({"shown":1})");
  EXPECT_TRUE(read_file(top.path() / "claude/.fake/gh.log.jsonl").empty());
}

TEST_F(Starring, OneInvitationWhileGhIsAsked) {
  // The starred check hangs until released: a second due moment meanwhile finds
  // the invitation already counted, and runs no gh of its own.
  const fs::path release = top.path() / "release";
  gh_answers({{"login", "octocat"}, {"hang", {{"api user/starred/Korvane/korvane", release.string()}}}});
  Star star = make();
  const json lid_event = {{"kind", "underway"}, {"minutes", 47}};
  auto first = std::async(std::launch::async, [&] { return star.star_event(lid_event); });
  for (int i = 0; i < 600 && gh_log().find("user/starred") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto second = std::async(std::launch::async, [&] { return star.star_event(lid_event); });
  const bool second_answered = second.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  write_file(release, "");
  ASSERT_TRUE(second_answered);
  EXPECT_TRUE(second.get()->is_null());
  EXPECT_EQ(dump_compact(*first.get()), R"({"reason":"underway","minutes":47,"mode":"gh","login":"octocat"})");
  EXPECT_EQ(star.snapshot().shown, 1u);
}

TEST_F(Starring, AGhThatNeverAnswersIsEndedAtItsTimeLimit) {
  gh_answers({{"login", "octocat"}, {"hang", {{"api -X PUT user/starred/Korvane/korvane", "/nonexistent"}}}});
  StarOptions o;
  o.gh.path = [this] { return path; };
  o.gh.time_limit = std::chrono::milliseconds(300);
  o.repository_url = "https://github.com/Korvane/korvane";
  o.opener = &opener;
  Star star(o);
  EXPECT_EQ(star.star_now().value(), "opened");
}

}  // namespace
}  // namespace korvane
