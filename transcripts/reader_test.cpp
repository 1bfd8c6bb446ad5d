#include "transcripts/reader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/json.h"
#include "base/threads.h"
#include "transcripts/prepared_record.h"
#include "transcripts/test_files.h"
#include "transcripts/transcript.h"

namespace korvane {
namespace {

using transcript_tests::append_file;
using transcript_tests::fixture;
using transcript_tests::read_file;
using transcript_tests::TempDir;
using transcript_tests::write_file;

std::string user_line(const std::string& text, const std::string& at = "2025-01-01T00:00:00.000Z") {
  return dump_compact(json{{"type", "user"}, {"timestamp", at}, {"message", {{"role", "user"}, {"content", text}}}}) +
         "\n";
}

std::string assistant_line(const json& item, const std::string& at = "2025-01-01T00:00:01.000Z") {
  return dump_compact(json{{"type", "assistant"},
                           {"timestamp", at},
                           {"message", {{"role", "assistant"}, {"model", "m"}, {"content", json::array({item})}}}}) +
         "\n";
}

std::string result_line(const std::string& id, const std::string& text) {
  return dump_compact(
             json{{"type", "user"},
                  {"message",
                   {{"role", "user"},
                    {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", text}}})}}}}) +
         "\n";
}

json text_item(const std::string& text) { return {{"type", "text"}, {"text", text}}; }
json tool_item(const std::string& id, const std::string& name, const json& input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}

// Golden updates: each fixture, shaped like a real Claude Code transcript, read in
// one call and written as the page receives it. KORVANE_UPDATE_GOLDEN=1 rewrites them.
TEST(TranscriptReader, FixturesGiveTheirGoldenUpdates) {
  for (const std::string name : {"conversation", "commands", "tasks"}) {
    SCOPED_TRACE(name);
    TranscriptState state;
    const auto path = fixture(name + ".jsonl");
    const ReadOutcome outcome = read_transcript(state, path);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.from, 0u);
    const std::string compact = write_transcript_update(transcript_update("s-1", state, path, 0));
    const std::string pretty = dump_pretty(ordered_json::parse(compact)) + "\n";
    const auto golden = fixture(name + ".update.json");
    if (std::getenv("KORVANE_UPDATE_GOLDEN")) write_file(golden, pretty);
    EXPECT_EQ(pretty, read_file(golden));
  }
}

TEST(TranscriptReader, UpdateJsonIsCompactWithKeysInTheirOrder) {
  TranscriptState state;
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  write_file(path, user_line("Hi") + assistant_line(tool_item("t1", "Bash", {{"command", "ls"}})) +
                       result_line("t1", "a.txt"));
  read_transcript(state, path);
  EXPECT_EQ(write_transcript_update(transcript_update("s-1", state, path, 0)),
            R"({"sessionId":"s-1","from":0,"turns":[{"index":0,"prompt":"Hi","kind":"prompt",)"
            R"("at":"2025-01-01T00:00:00.000Z","endAt":"2025-01-01T00:00:01.000Z","reply":"","tools":[)"
            R"({"name":"Bash","summary":"ls","at":"2025-01-01T00:00:01.000Z","input":"{\"command\":\"ls\"}",)"
            R"("result":"a.txt"}]}],"tasks":[],"tasksAt":null,"found":true})");
  EXPECT_EQ(write_transcript_update(transcript_update("s-1", state, std::nullopt, 5)),
            R"({"sessionId":"s-1","from":5,"turns":[],"tasks":[],"tasksAt":null,"found":false})");
}

// A message's texts and calls keep their order: each call knows how much of the
// reply came before it, so it is not shown above the text that preceded it.
TEST(TranscriptReader, ToolCallsMarkWhereTheyFallInTheReply) {
  TranscriptState state;
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  const json items = json::array({tool_item("t0", "Read", {{"file_path", "/a"}}), text_item("Looking at it."),
                                  tool_item("t1", "Bash", {{"command", "ls"}}), text_item("  "),
                                  tool_item("t2", "Bash", {{"command", "pwd"}}), text_item("Done.")});
  const std::string line = dump_compact(json{{"type", "assistant"},
                                             {"timestamp", "2025-01-01T00:00:01.000Z"},
                                             {"message", {{"role", "assistant"}, {"model", "m"}, {"content", items}}}});
  write_file(path, user_line("go") + line + "\n" + assistant_line(tool_item("t3", "Grep", {{"pattern", "x"}})));
  read_transcript(state, path);
  const Turn& turn = state.turns[0];
  EXPECT_EQ(turn.reply, "Looking at it.\n\nDone.");
  std::vector<std::size_t> at;
  for (const ToolCall& call : turn.tools) at.push_back(call.reply_at);
  EXPECT_EQ(at, (std::vector<std::size_t>{0, 14, 14, 21}));
  const json written = json::parse(write_transcript_update(transcript_update("s", state, path, 0)));
  EXPECT_FALSE(written["turns"][0]["tools"][0].contains("replyAt"));
  EXPECT_EQ(written["turns"][0]["tools"][1]["replyAt"], 14);
  // The same from a line the JSON library parsed.
  EXPECT_EQ(prepare_transcript_record(json::parse(line)).tools[2].texts_before, 1u);
}

TEST(TranscriptReader, ReplyStopsGrowingPastItsByteCap) {
  TranscriptState state;
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  // 23,990 bytes, then a paragraph of five three-byte characters: the reply passes
  // 24,000 bytes but not 24,000 characters, so it stays whole and takes nothing more.
  const std::string first(23'990, 'a');
  const std::string euros = "\u20ac\u20ac\u20ac\u20ac\u20ac";
  write_file(path, user_line("go") + assistant_line(text_item(first)) + assistant_line(text_item(euros)) +
                       assistant_line(text_item("dropped")));
  read_transcript(state, path);
  ASSERT_EQ(state.turns.size(), 1u);
  EXPECT_EQ(state.turns[0].reply, first + "\n\n" + euros);

  // Past 24,000 characters the reply is cut to 24,000 and an ellipsis.
  TranscriptState ascii;
  write_file(path, user_line("go") + assistant_line(text_item(std::string(23'999, 'b'))) +
                       assistant_line(text_item(std::string(50, 'c'))));
  read_transcript(ascii, path);
  EXPECT_EQ(ascii.turns[0].reply, std::string(23'999, 'b') + "\n\u2026");
}

// Claude Code records a failed request as a synthetic assistant line; its text
// tells the user why the turn got no reply, until a reply comes after all.
TEST(TranscriptReader, AFailedRequestLeavesItsErrorUntilAReply) {
  const auto synthetic = [](const std::string& text, bool api_error) {
    json line = {{"type", "assistant"},
                 {"timestamp", "2025-01-01T00:00:05.000Z"},
                 {"message", {{"model", "<synthetic>"}, {"content", json::array({text_item(text)})}}}};
    if (api_error) line["isApiErrorMessage"] = true;
    return dump_compact(line) + "\n";
  };
  TranscriptState state;
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  write_file(path, synthetic("before any prompt", true) + user_line("go") + synthetic("No response requested.", false) +
                       synthetic("Not logged in \u00b7 Please run /login", true));
  read_transcript(state, path);
  ASSERT_EQ(state.turns.size(), 1u);
  EXPECT_EQ(state.turns[0].error, "Not logged in \u00b7 Please run /login");
  EXPECT_EQ(state.turns[0].reply, "");
  EXPECT_EQ(state.turns[0].end_at, state.turns[0].at) << "a synthetic line does not end the turn";
  EXPECT_NE(write_transcript_update(transcript_update("s", state, path, 0)).find(R"("error":"Not logged in)"),
            std::string::npos);

  append_file(path, assistant_line(text_item("Done after all.")));
  read_transcript(state, path);
  EXPECT_EQ(state.turns[0].error, std::nullopt);
  EXPECT_EQ(state.turns[0].reply, "Done after all.");
}

TEST(TranscriptReader, ToolTextsKeepSevenHundredCharacters) {
  TranscriptState state;
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  std::string long_result;
  for (int i = 0; i < 800; ++i) long_result += "\u00fc";
  write_file(path, user_line("go") + assistant_line(tool_item("t1", "Write", {{"content", std::string(900, 'x')}})) +
                       result_line("t1", "  " + long_result));
  read_transcript(state, path);
  const ToolCall& call = state.turns[0].tools[0];
  EXPECT_EQ(*call.input, "{\"content\":\"" + std::string(688, 'x') + "\u2026");
  std::string expected;
  for (int i = 0; i < 700; ++i) expected += "\u00fc";
  EXPECT_EQ(*call.result, expected + "\u2026");
}

TEST(TranscriptReader, AppendsSplitInsideALineAndACharacterJoinWhole) {
  TranscriptState state;
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  const std::string line = user_line("Caf\u00e9 \u2615 please");
  const std::size_t cut = line.find("\u2615") + 1;  // inside the three bytes of the cup
  write_file(path, line.substr(0, cut));
  EXPECT_FALSE(read_transcript(state, path).changed);
  EXPECT_EQ(state.offset, cut);
  EXPECT_TRUE(state.turns.empty());

  append_file(path, line.substr(cut, 4));
  EXPECT_FALSE(read_transcript(state, path).changed);

  append_file(path, line.substr(cut + 4) + assistant_line(text_item("Here")).substr(0, 10));
  const ReadOutcome outcome = read_transcript(state, path);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(outcome.from, 0u);
  ASSERT_EQ(state.turns.size(), 1u);
  EXPECT_EQ(state.turns[0].prompt, "Caf\u00e9 \u2615 please");
  EXPECT_EQ(state.partial.size(), 10u);
}

// A long session's first read parses blocks of lines on several threads; the
// turns must come out exactly as when its lines are applied one at a time, also
// when no thread can start (the read goes on alone).
TEST(TranscriptReader, ALongFileReadInParallelMatchesLineByLine) {
  std::string session;
  for (const char* name : {"conversation", "commands", "tasks"})
    session += read_file(fixture(std::string(name) + ".jsonl"));
  // Past the size read on several threads and over two blocks, with a line cut
  // across two reads.
  std::string text;
  while (text.size() < (9u << 20)) text += session;
  TempDir dir;
  const auto path = dir.path() / "long.jsonl";
  const std::size_t cut = text.size() - 100;
  auto read_in_two = [&](int failed_starts) {
    write_file(path, text.substr(0, cut));
    fail_next_thread_starts(failed_starts);
    TranscriptState state;
    EXPECT_TRUE(read_transcript(state, path).changed);
    append_file(path, text.substr(cut));
    read_transcript(state, path);
    fail_next_thread_starts(0);
    return write_transcript_update(transcript_update("s", state, path, 0));
  };

  TranscriptState one_by_one;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    apply_transcript_line(one_by_one, std::string_view(text).substr(start, nl - start));
    start = nl + 1;
  }
  EXPECT_GT(one_by_one.turns.size(), 1000u);
  const auto expected = write_transcript_update(transcript_update("s", one_by_one, path, 0));
  EXPECT_EQ(read_in_two(0), expected);
  EXPECT_EQ(read_in_two(1000), expected);
}

// Turns that can no longer change are kept written, in pieces from several reads;
// an update of any range of turns cuts them out to the same text as turns never written.
TEST(TranscriptReader, UpdatesFromAnyTurnMatchTurnsNeverWritten) {
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) {
    const std::string id = "t" + std::to_string(i);
    lines.push_back(user_line("prompt \"" + std::to_string(i) + "\"\n"));
    lines.push_back(assistant_line(tool_item(id, "Bash", {{"command", "make " + id}})));
    lines.push_back(result_line(id, "built " + id));
  }
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  write_file(path, "");
  TranscriptState read;
  TranscriptState open;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    append_file(path, lines[i]);
    apply_transcript_line(open, std::string_view(lines[i]).substr(0, lines[i].size() - 1));
    if (i % 7 == 6) read_transcript(read, path);  // several reads, several pieces
  }
  read_transcript(read, path);
  EXPECT_EQ(read.turns.written(), 9u);
  EXPECT_EQ(open.turns.written(), 0u);
  for (std::size_t from = 0; from <= 13; ++from) {
    SCOPED_TRACE(from);
    EXPECT_EQ(write_transcript_update(transcript_update("s", read, path, from)),
              write_transcript_update(transcript_update("s", open, path, from)));
    for (std::size_t to = from; to <= 13; ++to) {
      SCOPED_TRACE(to);
      const std::string part = write_transcript_update(transcript_update("s", read, path, from, to));
      EXPECT_EQ(part, write_transcript_update(transcript_update("s", open, path, from, to)));
      EXPECT_EQ(json::parse(part)["turns"].size(), std::min<std::size_t>(to, 12) - std::min<std::size_t>(from, 12));
    }
  }
  EXPECT_TRUE(read.turns == open.turns);
}

TEST(TranscriptReader, FromIsTheEarliestTurnChanged) {
  TranscriptState state;
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  write_file(path, user_line("one") + assistant_line(tool_item("t1", "Bash", {{"command", "a"}})) + user_line("two") +
                       user_line("three"));
  read_transcript(state, path);
  EXPECT_FALSE(read_transcript(state, path).changed);  // nothing new

  // A record that completes a call two turns back and opens a new turn.
  append_file(path,
              dump_compact(
                  json{{"type", "user"},
                       {"message",
                        {{"content", json::array({{{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", "done"}},
                                                  {{"type", "text"}, {"text", "four"}}})}}}}) +
                  "\n");
  const ReadOutcome outcome = read_transcript(state, path);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(outcome.from, 0u);
  EXPECT_EQ(state.turns[3].prompt, "four");
  // Turn 0 can no longer change, so it is kept written, its result in it.
  EXPECT_EQ(state.turns.written(), 1u);
  const std::string first_turn = R"({"index":0,"prompt":"one","kind":"prompt","at":"2025-01-01T00:00:00.000Z",)"
                                 R"("endAt":"2025-01-01T00:00:01.000Z","reply":"","tools":[{"name":"Bash",)"
                                 R"("summary":"a","at":"2025-01-01T00:00:01.000Z","input":"{\"command\":\"a\"}",)"
                                 R"("result":"done"}]})";
  EXPECT_NE(write_transcript_update(transcript_update("s", state, path, 0)).find(first_turn), std::string::npos);

  // Four turns back is too far: the result is dropped and nothing changes.
  append_file(path, user_line("five") + result_line("t1", "late"));
  const ReadOutcome late = read_transcript(state, path);
  EXPECT_EQ(late.from, 4u);
  EXPECT_NE(write_transcript_update(transcript_update("s", state, path, 0)).find(first_turn), std::string::npos);
}

TEST(TranscriptReader, ASecondResultForAnIdReplacesTheFirst) {
  TranscriptState state;
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  write_file(path, user_line("one") + assistant_line(tool_item("t1", "Bash", {{"command", "a"}})) +
                       result_line("t1", "first"));
  read_transcript(state, path);
  append_file(path,
              dump_compact(json{
                  {"type", "user"},
                  {"message",
                   {{"content",
                     json::array({{{"type", "tool_result"},
                                   {"tool_use_id", "t1"},
                                   {"is_error", true},
                                   {"content", json::array({{{"text", "x"}}, {{"text", 3}}, {{"text", "y"}}})}}})}}}}) +
                  "\n");
  read_transcript(state, path);
  EXPECT_EQ(state.turns[0].tools[0].result, "x\ny");
  EXPECT_TRUE(state.turns[0].tools[0].is_error);
}

TEST(TranscriptReader, AShorterOrReplacedFileIsReadFromTheStart) {
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  {
    TranscriptState state;
    write_file(path, user_line("one") + user_line("two"));
    read_transcript(state, path);
    write_file(path, user_line("new"));  // truncated in place, then rewritten shorter
    const ReadOutcome outcome = read_transcript(state, path);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.from, 0u);
    ASSERT_EQ(state.turns.size(), 1u);
    EXPECT_EQ(state.turns[0].prompt, "new");

    write_file(path, "");  // emptied: the turns go, and that alone reports no change
    EXPECT_FALSE(read_transcript(state, path).changed);
    EXPECT_TRUE(state.turns.empty());
    EXPECT_EQ(state.offset, 0u);
  }
  {
    // Replaced by a longer file through a rename: another inode, read from byte 0.
    TranscriptState state;
    write_file(path, user_line("old"));
    read_transcript(state, path);
    const auto replacement = dir.path() / "s.jsonl.new";
    write_file(replacement, user_line("first") + user_line("second"));
    std::filesystem::rename(replacement, path);
    const ReadOutcome outcome = read_transcript(state, path);
    EXPECT_TRUE(outcome.changed);
    ASSERT_EQ(state.turns.size(), 2u);
    EXPECT_EQ(state.turns[0].prompt, "first");
  }
}

TEST(TranscriptReader, AMissingFileChangesNothingAndIsRetried) {
  TempDir dir;
  const auto path = dir.path() / "later.jsonl";
  TranscriptState state;
  EXPECT_FALSE(read_transcript(state, path).changed);
  write_file(path, user_line("now"));
  EXPECT_TRUE(read_transcript(state, path).changed);
  EXPECT_EQ(state.turns.size(), 1u);
}

TEST(TranscriptReader, HostileLinesAreSkipped) {
  TempDir dir;
  const auto path = dir.path() / "s.jsonl";
  std::string deep(200'000, '[');
  write_file(path, user_line("ok") + deep + "\n" + "{\"type\":\"user\",\"message\":{\"content\":\"\xff\xfe\"}}\n" +
                       std::string("\x00\x01\n", 3) + assistant_line(text_item("still here")));
  TranscriptState state;
  read_transcript(state, path);
  ASSERT_EQ(state.turns.size(), 1u);
  EXPECT_EQ(state.turns[0].reply, "still here");
}

TEST(ClassifyUserText, DecidesTurnsAndTheirKinds) {
  using Result = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    std::string text;
    Result expected;
  };
  const Case cases[] = {
      {"<command-name>/model</command-name><command-args> opus </command-args>", std::pair{"/model opus", "command"}},
      {"<command-name>review</command-name><command-args></command-args>", std::pair{"/review", "command"}},
      {"\n <command-name></command-name>", std::pair{"/", "command"}},
      {"<bash-input> ls -la </bash-input>", std::pair{"! ls -la", "shell"}},
      {"<bash-input></bash-input>", std::pair{"! ", "shell"}},
      {"<bash-input>no closing tag", std::pair{"! ", "shell"}},
      {"<local-command-stdout>x</local-command-stdout>", std::nullopt},
      {"<bash-stdout>x</bash-stdout>", std::nullopt},
      {"<task-notification>x</task-notification>", std::nullopt},
      {"<command-message>x</command-message><command-name>/x</command-name>", std::nullopt},
      {"<system-reminder>a</system-reminder>\n", std::nullopt},
      {"Fix it<system-reminder>a</system-reminder> now<system-reminder>b", std::pair{"Fix it now", "prompt"}},
      {"\u2003 plain \u2003", std::pair{"plain", "prompt"}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_user_text(c.text), c.expected) << c.text;
}

TEST(TextBetween, NeedsBothTags) {
  EXPECT_EQ(text_between("a<x>b</x><x>c</x>", "<x>", "</x>"), "b");
  EXPECT_EQ(text_between("</x>a<x>b", "<x>", "</x>"), std::nullopt);
  EXPECT_EQ(text_between("b</x>", "<x>", "</x>"), std::nullopt);
}

}  // namespace
}  // namespace korvane
