#include "transcripts/tasks.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(TruncateText, BoundsByCharactersAfterTrimming) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::string ten = "abcdefghij";
  const Case cases[] = {
      {"  " + ten + "\n", 10, ten},                     // exactly n: trimmed, no ellipsis
      {ten + "k", 10, ten + "\u2026"},                  // n + 1: cut
      {"\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},  // multi-byte characters count once
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9\u2026"},
      {"\u3000\u2003x\u00a0", 5, "x"},  // Unicode white space trimmed
      {ten + "   ", 10, ten},           // trailing white space does not count
      {"abc  def", 4, "abc \u2026"},    // the cut keeps what the first n characters were
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_text(c.text, c.limit), c.expected) << c.text;
}

TEST(ToolSummary, LabelsEachToolByItsInput) {
  struct Case {
    std::string name;
    json input;
    std::string expected;
  };
  const Case cases[] = {
      {"Bash", {{"command", "ls -la"}, {"description", "List files"}}, "List files"},
      {"Bash", {{"command", "ls -la"}, {"description", ""}}, "ls -la"},
      {"Bash", {{"command", "echo a\necho b"}}, "echo a echo b"},
      {"Bash", json::object(), ""},
      {"Read", {{"file_path", "/home/u/proj/src/deep/parser.cpp"}}, "deep/parser.cpp"},
      {"Edit", {{"file_path", "/notes.txt"}}, "/notes.txt"},
      {"Write", {{"file_path", "notes.txt"}}, "notes.txt"},
      {"NotebookEdit", {{"file_path", 7}}, ""},
      {"Grep", {{"pattern", "TODO"}}, "TODO"},
      {"Glob", {{"pattern", ""}}, ""},
      {"Task", {{"description", "Explore the repo"}}, "Explore the repo"},
      {"Agent", json::array(), ""},
      {"WebFetch", {{"url", "https://example.com/a"}}, "https://example.com/a"},
      {"WebSearch", {{"query", "inotify limits"}}, "inotify limits"},
      {"Skill", {{"skill", "pdf"}}, "pdf"},
      {"TaskCreate", {{"subject", "Write tests"}}, "Write tests"},
      {"TaskUpdate", {{"taskId", "3"}, {"status", "completed"}}, "#3 completed"},
      {"TaskUpdate", {{"taskId", "3"}}, "#3"},  // the trailing space is trimmed away
      {"SendMessage", {{"to", "reviewer"}}, "\u2192 reviewer"},
      {"SendMessage", {{"to", {{"session", "a"}}}}, "\u2192 {\"session\":\"a\"}"},
      {"SendMessage", json::object(), "\u2192"},
      {"mcp__tracker__update", {{"zeta", "last"}, {"alpha", 1}, {"beta", "first"}}, "first"},
      {"Other", {{"n", 1}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tool_summary(c.name, c.input), c.expected) << c.name << " " << c.input;

  const std::string long_description(120, 'x');
  const std::string label = tool_summary("Bash", {{"description", long_description}});
  EXPECT_EQ(label, std::string(90, 'x') + "\u2026");
}

TEST(TrackTasks, TodoWriteReplacesTheList) {
  TaskFields fields;
  fields.tasks.push_back({"7", "old", "pending", std::nullopt});
  track_tasks(fields, "t1", "TodoWrite", "toolu_1",
              {{"todos",
                {{{"content", "Read"}, {"status", "completed"}, {"activeForm", "Reading"}},
                 {{"content", 5}, {"status", ""}},
                 {{"status", 3}}}}});
  ASSERT_EQ(fields.tasks.size(), 3u);
  EXPECT_EQ(fields.tasks[0].id, "todo-0");
  EXPECT_EQ(fields.tasks[0].subject, "Read");
  EXPECT_EQ(fields.tasks[0].active_form, "Reading");
  EXPECT_EQ(fields.tasks[1].subject, "");
  EXPECT_EQ(fields.tasks[1].status, "");  // an empty status stays empty
  EXPECT_EQ(fields.tasks[2].status, "pending");
  EXPECT_EQ(fields.tasks[2].active_form, std::nullopt);
  EXPECT_EQ(fields.tasks_at, "t1");

  track_tasks(fields, std::nullopt, "TodoWrite", "toolu_2", {{"other", 1}});
  EXPECT_TRUE(fields.tasks.empty());
  EXPECT_EQ(fields.tasks_at, std::nullopt);  // a record without time clears it
}

TEST(TrackTasks, TaskCreateWaitsForItsResult) {
  TaskFields fields;
  track_tasks(fields, "t1", "TaskCreate", "toolu_1", {{"subject", "Parse"}, {"activeForm", "Parsing"}});
  track_tasks(fields, "t1", "TaskCreate", "toolu_2", {{"subject", "Never"}});
  EXPECT_TRUE(fields.tasks.empty());
  EXPECT_EQ(fields.tasks_at, std::nullopt);

  complete_task_create(fields, "toolu_1", "12", "t2");
  complete_task_create(fields, "toolu_2", std::nullopt, "t3");  // a failed create names no task
  complete_task_create(fields, "toolu_unknown", "13", "t4");
  ASSERT_EQ(fields.tasks.size(), 1u);
  EXPECT_EQ(fields.tasks[0].id, "12");
  EXPECT_EQ(fields.tasks[0].subject, "Parse");
  EXPECT_EQ(fields.tasks[0].status, "pending");
  EXPECT_EQ(fields.tasks[0].active_form, "Parsing");
  EXPECT_EQ(fields.tasks_at, "t2");
  EXPECT_TRUE(fields.pending_creates.empty());
}

TEST(TrackTasks, TaskUpdateChangesOrDeletesByIdOnly) {
  TaskFields fields;
  fields.tasks = {{"1", "a", "pending", std::nullopt}, {"2", "b", "pending", std::nullopt}};

  track_tasks(fields, "t1", "TaskUpdate", "x", {{"taskId", "2"}, {"status", "in_progress"}, {"activeForm", "Bing"}});
  EXPECT_EQ(fields.tasks[1].status, "in_progress");
  EXPECT_EQ(fields.tasks[1].subject, "b");
  EXPECT_EQ(fields.tasks[1].active_form, "Bing");

  track_tasks(fields, "t2", "TaskUpdate", "x", {{"taskId", "9"}, {"status", "deleted"}});
  EXPECT_EQ(fields.tasks.size(), 2u);
  EXPECT_EQ(fields.tasks_at, "t2");  // nothing matched, the time moved all the same

  track_tasks(fields, "t3", "TaskUpdate", "x", {{"taskId", 1}, {"status", "deleted"}});
  EXPECT_EQ(fields.tasks_at, "t2");  // no string id: nothing at all

  track_tasks(fields, "t4", "TaskUpdate", "x", {{"taskId", "1"}, {"status", "deleted"}});
  ASSERT_EQ(fields.tasks.size(), 1u);
  EXPECT_EQ(fields.tasks[0].id, "2");
}

}  // namespace
}  // namespace korvane
