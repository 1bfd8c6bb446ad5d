// The registry's shape, name lookup, and the declarations of every subsystem.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "commands/dispatch.h"
#include "commands/registry.h"

namespace korvane {
namespace {

TEST(CommandTable, HasEveryCommandOnce) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 104u);
  auto sync = std::count_if(table.begin(), table.end(), [](const CommandSpec& c) { return c.run == Run::kSync; });
  // The six Underway commands and load_snapshot run on the workers (see
  // docs/decisions.md).
  EXPECT_EQ(sync, 71);
  EXPECT_EQ(table.size() - sync, 33u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; }));
  std::set<std::string_view> names;
  for (const CommandSpec& c : table) names.insert(c.name);
  EXPECT_EQ(names.size(), 104u);
}

TEST(CommandTable, NamesAndKeysFollowTheNamingRules) {
  for (const CommandSpec& c : command_table()) {
    EXPECT_GE(c.name.size(), 6u) << c.name;
    EXPECT_LE(c.name.size(), 26u) << c.name;
    EXPECT_TRUE(std::all_of(c.name.begin(), c.name.end(), [](char ch) {
      return (ch >= 'a' && ch <= 'z') || ch == '_';
    })) << c.name;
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
  EXPECT_EQ(new_agent->run, Run::kBlocking);
  EXPECT_EQ(new_agent->args.back().type, ArgType::kOptStartFrom);

  // The commands that run off the loop (on the workers or the blocking pool), all of them.
  std::set<std::string_view> async;
  for (const CommandSpec& c : command_table()) {
    if (c.run != Run::kSync) async.insert(c.name);
  }
  EXPECT_EQ(async, (std::set<std::string_view>{"agent_changes",     "agent_close",
                                               "agent_force_quit",  "agent_last_words",
                                               "agent_remove",      "agent_resume_elsewhere",
                                               "agent_traffic",     "claude_installed_version",
                                               "clipboard_read",    "codex_new",
                                               "costs_refresh",     "discover_sessions",
                                               "fetch_favicon",     "handoff_start",
                                               "install_plugin",    "list_agents",
                                               "load_snapshot",     "new_agent",
                                               "resume_agent",      "star_event",
                                               "star_now",          "transcript_open",
                                               "turn_history",      "underway_backup",
                                               "underway_helper",   "underway_join",
                                               "underway_networks", "underway_settings",
                                               "underway_state",    "update_check",
                                               "update_install",    "workspace_archive",
                                               "workspace_setup"}));
}

TEST(FindCommand, MatchesWholeNamesByteForByte) {
  for (const CommandSpec& c : command_table()) EXPECT_EQ(find_command(c.name), &c);
  for (std::string_view name : std::initializer_list<std::string_view>{
           "Load_snapshot", "load_snapshot ", " load_snapshot", "plugin_change", "", "load_snapshotx",
           "open_vscode_plugin_installs", std::string_view("floats\0", 7)}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST(Registry, EveryNameIsDeclaredExactlyOnce) {
  EXPECT_EQ(command_names().size(), 104u);
  EXPECT_TRUE(std::is_sorted(command_names().begin(), command_names().end()));
  const auto declared = declared_commands();
  std::map<std::string_view, int> count;
  for (const CommandSpec& c : declared) ++count[c.name];
  for (std::string_view name : command_names()) EXPECT_EQ(count[name], 1) << name;
  EXPECT_EQ(declared.size(), 104u);
  EXPECT_EQ(command_registry().missing(), std::vector<std::string_view>{});
  // Every command has its body; none answers "… is not available yet".
  const auto with_body =
      std::count_if(declared.begin(), declared.end(), [](const CommandSpec& c) { return c.body || c.raw_body; });
  EXPECT_EQ(with_body, 104);
}

TEST(Registry, RefusesUnknownAndRepeatedNames) {
  auto spec = [](std::string_view name) { return CommandSpec{.name = name}; };
  EXPECT_THROW(CommandRegistry({spec("no_such_command")}), std::logic_error);
  EXPECT_THROW(CommandRegistry({spec("floats"), spec("float_dock"), spec("floats")}), std::logic_error);
  CommandRegistry partial({spec("floats")});
  EXPECT_NE(partial.find("floats"), nullptr);
  EXPECT_EQ(partial.find("float_dock"), nullptr);
  EXPECT_EQ(partial.missing().size(), 103u);
}

TEST(Registry, BodiesReadOnlyTheirDeclaredArgumentsByName) {
  // A body asking for a key or a type its declaration lacks is a programming
  // error; the dispatch answers it as the command's error.
  App app;
  std::optional<CommandResult> answer;
  auto run = [&](Body body) {
    CommandRegistry registry({CommandSpec{.name = "fill_session",
                                          .args = {{"sessionId", ArgType::kText}, {"text", ArgType::kText}},
                                          .body = std::move(body)}});
    Invocation inv{"fill_session", {{"sessionId", "s"}, {"text", "t"}}, false, "main", [&](CommandResult r) {
                     answer = std::move(r);
                   }};
    dispatch_command(app, std::move(inv), registry);
    return *answer;
  };
  EXPECT_EQ(run([](CommandCall& c) -> CommandResult { return c.text("sessionId") + c.text("text"); }),
            CommandResult("st"));
  EXPECT_EQ(run([](CommandCall& c) -> CommandResult { return c.text("session"); }).error(),
            "command fill_session reads undeclared argument `session`");
  EXPECT_EQ(run([](CommandCall& c) -> CommandResult { return c.opt_text("text").value_or(""); }).error(),
            "command fill_session reads argument `text` as another type than declared");
}

}  // namespace
}  // namespace korvane
