#include "agents/agent_list.h"

#include <gtest/gtest.h>

#include "agents/claude_runs.h"
#include "agents/test_support.h"

namespace korvane::testing {
namespace {

// A whole entry as the pinned Claude Code lists a running background job.
json real_entry() {
  return json::parse(R"({"pid": 20149, "id": "2d538afe", "cwd": "/home/u/work", "kind": "background",
                         "startedAt": 1797571154613, "sessionId": "2d538afe-a7c3-4c5b-bd65-7f0cf3d0ace1",
                         "name": "morning", "status": "idle", "state": "working", "later": {"x": 1}})");
}

json with(json entry, const char* key, json value) {
  entry[key] = std::move(value);
  return entry;
}

json without(json entry, const char* key) {
  entry.erase(key);
  return entry;
}

TEST(CheckedAgents, LeavesOutBadEntriesAndDropsBadMembers) {
  const json good = real_entry();
  struct Case {
    const char* what;
    json entry;
    std::optional<json> kept;  // none: the entry is left out
  };
  const Case cases[] = {
      {"a whole entry", good, good},
      {"not an object", json::array({1}), {}},
      {"a string", "s1", {}},
      {"null", nullptr, {}},
      {"no sessionId", without(good, "sessionId"), {}},
      {"a number for sessionId", with(good, "sessionId", 7), {}},
      {"an empty sessionId", with(good, "sessionId", ""), {}},
      {"a string pid", with(good, "pid", "20149"), without(good, "pid")},
      {"a negative pid", with(good, "pid", -1), without(good, "pid")},
      {"a fractional pid", with(good, "pid", 1.5), without(good, "pid")},
      {"an ended job's null pid", with(good, "pid", nullptr), without(good, "pid")},
      {"a string startedAt", with(good, "startedAt", "today"), without(good, "startedAt")},
      {"an object name", with(good, "name", json::object()), without(good, "name")},
      {"a number id", with(good, "id", 3), without(good, "id")},
      {"a boolean kind", with(good, "kind", true), without(good, "kind")},
      {"an array status", with(good, "status", json::array()), without(good, "status")},
      {"a number state", with(good, "state", 0), without(good, "state")},
      {"a number cwd", with(good, "cwd", 1), without(good, "cwd")},
      {"a number version", with(good, "version", 2), without(good, "version")},
  };
  for (const auto& c : cases) {
    // Each bad entry sits between two good ones, which pass unchanged.
    const auto list = checked_agents(json::array({good, c.entry, good}));
    ASSERT_TRUE(list) << c.what;
    json expected = json::array({good});
    if (c.kept) expected.push_back(*c.kept);
    expected.push_back(good);
    EXPECT_EQ(*list, expected) << c.what;
  }
}

TEST(CheckedAgents, AReadingThatIsNoListIsNone) {
  for (const json& value : {json::object(), json("[]"), json(3), json(nullptr)}) {
    EXPECT_FALSE(checked_agents(value)) << value.dump();
  }
  EXPECT_EQ(checked_agents(json::array()), json::array());
}

class AgentListTest : public AgentsTest {};

// Both readings of claude's list (the cached running agents and every job) are checked.
TEST_F(AgentListTest, BothReadingsLeaveOutABadEntry) {
  write_scenario({{"agents", json::array({{{"sessionId", "s1"}, {"pid", "x"}, {"kind", "interactive"}},
                                          {{"name", "no session"}}})}});
  const json expected = json::array({{{"sessionId", "s1"}, {"kind", "interactive"}}});
  EXPECT_EQ(claude_agents(), expected);
  AgentListCache cache;
  EXPECT_EQ(cache.get(), expected);
}

}  // namespace
}  // namespace korvane::testing
