// The command table's shape, name lookup, and the bookkeeping of bodies still to come.
#include "commands/command_table.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "commands/bodies.h"
#include "commands/dispatch.h"
#include "commands/not_yet_available.h"

namespace korvane {
namespace {

TEST(CommandTable, HasTheNinetyNineCommandsOnce) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 99u);
  auto sync = std::count_if(table.begin(), table.end(), [](const CommandSpec& c) { return c.run == Run::kSync; });
  EXPECT_EQ(sync, 74);
  EXPECT_EQ(table.size() - sync, 25u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; }));
  std::set<std::string_view> names;
  for (const CommandSpec& c : table) names.insert(c.name);
  EXPECT_EQ(names.size(), 99u);
}

TEST(CommandTable, NamesAndKeysFollowTheNamingRules) {
  for (const CommandSpec& c : command_table()) {
    EXPECT_GE(c.name.size(), 6u) << c.name;
    EXPECT_LE(c.name.size(), 26u) << c.name;
    EXPECT_TRUE(std::all_of(c.name.begin(), c.name.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '_'; }))
        << c.name;
    std::set<std::string_view> keys;
    for (const ArgSpec& a : c.args) {
      // camelCase: a lower-case first letter, no underscores.
      EXPECT_FALSE(a.key.empty()) << c.name;
      EXPECT_TRUE(a.key.front() >= 'a' && a.key.front() <= 'z') << c.name << " " << a.key;
      EXPECT_EQ(a.key.find('_'), std::string_view::npos) << c.name << " " << a.key;
      EXPECT_TRUE(keys.insert(a.key).second) << c.name << " repeats " << a.key;
    }
  }
}

TEST(CommandTable, SpotChecksAgainstTheVocabulary) {
  const CommandSpec* pty_open = find_command("pty_open");
  ASSERT_NE(pty_open, nullptr);
  EXPECT_EQ(pty_open->run, Run::kSync);
  std::vector<std::pair<std::string_view, ArgType>> args;
  for (const ArgSpec& a : pty_open->args) args.emplace_back(a.key, a.type);
  EXPECT_EQ(args, (std::vector<std::pair<std::string_view, ArgType>>{{"key", ArgType::kText},
                                                                     {"argv", ArgType::kTextList},
                                                                     {"cwd", ArgType::kText},
                                                                     {"cols", ArgType::kU16},
                                                                     {"rows", ArgType::kU16},
                                                                     {"env", ArgType::kOptNamePairs}}));
  ASSERT_EQ(pty_open->states.size(), 1u);
  EXPECT_EQ(pty_open->states[0].name, "ptys");

  const CommandSpec* new_agent = find_command("new_agent");
  ASSERT_NE(new_agent, nullptr);
  EXPECT_EQ(new_agent->run, Run::kAsync);
  EXPECT_EQ(new_agent->args.back().type, ArgType::kOptStartFrom);

  // The asynchronous commands, all of them.
  std::set<std::string_view> async;
  for (const CommandSpec& c : command_table()) {
    if (c.run == Run::kAsync) async.insert(c.name);
  }
  EXPECT_EQ(async, (std::set<std::string_view>{
                       "agent_changes", "agent_close", "agent_force_quit", "agent_remove", "agent_resume_elsewhere",
                       "agent_traffic", "claude_installed_version", "clipboard_read", "codex_new", "costs_refresh",
                       "discover_sessions", "fetch_favicon", "handoff_start", "install_plugin", "list_agents",
                       "new_agent", "resume_agent", "star_event", "star_now", "transcript_open", "turn_history",
                       "update_check", "update_install", "workspace_archive", "workspace_setup"}));
}

TEST(FindCommand, MatchesWholeNamesByteForByte) {
  for (const CommandSpec& c : command_table()) EXPECT_EQ(find_command(c.name), &c);
  for (std::string_view name : std::initializer_list<std::string_view>{"Load_snapshot", "load_snapshot ", " load_snapshot", "plugin_change", "",
                                "load_snapshotx", "open_vscode_plugin_installs", std::string_view("floats\0", 7)}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST(Bodies, EveryCommandHasABodyOrIsListedAsNotAvailable) {
  auto listed = not_yet_available();
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "a name is listed twice";
  for (std::string_view name : listed) EXPECT_NE(find_command(name), nullptr) << name;

  const BodyRegistry& bodies = default_bodies();
  for (const CommandSpec& c : command_table()) {
    bool has_body = bodies.find(c.name) != nullptr;
    bool is_listed = std::binary_search(listed.begin(), listed.end(), c.name);
    EXPECT_NE(has_body, is_listed) << c.name << (has_body ? " has a body and is listed" : " has neither");
  }
  EXPECT_EQ(bodies.names().size() + listed.size(), 99u);
}

TEST(Bodies, RegistryRefusesUnknownAndRepeatedNames) {
  BodyRegistry registry;
  Body body = [](CommandCall&) -> CommandResult { return json(nullptr); };
  EXPECT_THROW(registry.bind("no_such_command", body), std::logic_error);
  registry.bind("floats", body);
  EXPECT_THROW(registry.bind("floats", body), std::logic_error);
  EXPECT_NE(registry.find("floats"), nullptr);
  EXPECT_EQ(registry.find("float_dock"), nullptr);
}

}  // namespace
}  // namespace korvane
