#include "transcripts/tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/raw_json.h"
#include "transcripts/reader.h"
#include "transcripts/test_files.h"

namespace korvane {
namespace {

using transcript_tests::fixture;
using transcript_tests::read_file;
using transcript_tests::TempDir;
using transcript_tests::write_file;

std::string line(const json& record) { return dump_compact(record) + "\n"; }

std::string prompt(const std::string& text) {
  return line({{"type", "user"},
               {"timestamp", "2025-03-01T09:00:00.000Z"},
               {"message", {{"role", "user"}, {"content", text}}}});
}

std::string reply(const json& items) {
  return line({{"type", "assistant"},
               {"timestamp", "2025-03-01T09:00:04.000Z"},
               {"message", {{"role", "assistant"}, {"model", "m"}, {"content", items}}}});
}

std::string call(const std::string& id, const std::string& command) {
  return reply(json::array({{{"type", "tool_use"}, {"id", id}, {"name", "Bash"}, {"input", {{"command", command}}}}}));
}

std::string result(const std::string& id, const std::string& text) {
  return line({{"type", "user"},
               {"message",
                {{"role", "user"},
                 {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", text}}})}}}});
}

std::string turns_text(const TurnList& turns, std::size_t from) {
  RawJson out;
  turns.write(from, out);
  return out.joined();
}

// A conversation with what the turn reader treats apart from plain prompts:
// records that open no turn although they are user records with text, a result
// answering a call two turns back, a line that is not JSON, and one whose type is
// written with escapes, and keys written twice.
std::string mixed() {
  const std::string escaped = R"({"type":"\u0075ser","message":{"content":"escaped type"}})"
                              "\n";
  // Later duplicates of a key win: both open a turn.
  const std::string duplicates =
      R"({"type":"assistant","type":"user","message":{"content":"typed twice"}})"
      "\n"
      R"({"type":"user","isSidechain":true,"isSidechain":false,"message":{"content":[{"type":"tool_result"}],)"
      R"("content":[{"type":"text","text":"flagged twice"}]}})"
      "\n";
  std::string text = reply(json::array({{{"type", "text"}, {"text", "before any prompt"}}})) + escaped + duplicates;
  for (int i = 0; i < 8; ++i) {
    text += prompt("prompt " + std::to_string(i));
    text += call("t" + std::to_string(i), "make " + std::to_string(i));
    if (i >= 2) text += result("t" + std::to_string(i - 2), "late result " + std::to_string(i - 2));
    text += line({{"type", "user"}, {"isMeta", true}, {"message", {{"content", "a meta prompt"}}}});
    text += line({{"type", "user"}, {"isSidechain", true}, {"message", {{"content", "a sub-agent's prompt"}}}});
    text += line({{"type", "user"}, {"message", {{"content", "<local-command-stdout>ok</local-command-stdout>"}}}});
    text += "{\"type\":\"user\",\"message\":{\"content\":\"cut off\n";  // not JSON: skipped
    text += reply(json::array({{{"type", "text"}, {"text", "reply " + std::to_string(i)}}}));
  }
  return text + escaped;
}

// The end read from the back, however the blocks fall, holds the whole read's
// last turns, numbered alike, and counts every turn before them.
TEST(TranscriptTail, HoldsTheWholeReadsLastTurns) {
  TempDir dir;
  const std::string big(5000, 'x');
  struct Case {
    std::string name;
    std::string text;
  };
  std::vector<Case> cases = {
      {"mixed", mixed()},
      {"a record longer than a block", prompt("a") + prompt(big) +
                                           reply(json::array({{{"type", "text"}, {"text", big}}})) + prompt("b") +
                                           result("none", big) + prompt("c")},
      {"still being appended to", mixed() + prompt("settled") + R"({"type":"user","message":{"content":"half wr)"},
      {"no newline at the end", prompt("one") + prompt("two") + prompt("three").substr(0, prompt("three").size() - 1)},
      {"an empty line and a lone newline first", "\n\n" + prompt("one") + "\n" + prompt("two")},
      {"no turn at all", reply(json::array({{{"type", "text"}, {"text", "hi"}}}))},
  };
  std::string crlf;
  for (char c : mixed()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  cases.push_back({"CRLF line ends", crlf});
  for (const std::string name : {"conversation", "commands", "tasks"})
    cases.push_back({name, read_file(fixture(name + ".jsonl"))});

  for (const Case& c : cases) {
    const auto path = dir.path() / "t.jsonl";
    write_file(path, c.text);
    TranscriptState whole;
    read_transcript(whole, path);
    const std::size_t count = whole.turns.size();
    for (const std::size_t last : {std::size_t{1}, std::size_t{2}, std::size_t{5}, count + 1}) {
      for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{300}, kTailBlock}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", last " << last << ", block " << block);
        const auto tail = read_transcript_tail(path, last, block);
        ASSERT_TRUE(tail);
        const TurnList& turns = tail->state.turns;
        EXPECT_EQ(turns.size(), count);
        EXPECT_EQ(turns.first(), count > last ? count - last : 0);
        EXPECT_EQ(turns_text(turns, 0), turns_text(whole.turns, turns.first()));
        EXPECT_EQ(tail->state.offset, whole.offset);
        EXPECT_EQ(tail->state.partial, whole.partial);
        // Fewer turns than asked for: every line was read, the task list too.
        if (count < last) EXPECT_TRUE(tail->whole);
        if (tail->whole) EXPECT_EQ(tail->state.tasks, whole.tasks);
      }
    }
  }
}

// Counting on several threads splits the file anywhere, also inside lines longer
// than the blocks each thread reads: every turn is counted once.
TEST(TranscriptTail, CountsOnThreadsEveryTurnOnce) {
  TempDir dir;
  const auto path = dir.path() / "long.jsonl";
  std::string text;
  std::vector<std::uint64_t> starts;  // where each prompt opens
  for (int i = 0; text.size() < (12u << 20); ++i) {
    starts.push_back(text.size());
    text += prompt("p" + std::to_string(i) + std::string(i % 97 * 40, 'y'));
    text += i % 1000 == 500 ? result("x", std::string(5u << 20, 'z')) : result("x", "short");
    if (i % 3 == 0) text += "{\"type\":\"user\",\"message\":{\"content\":\"cut\n";
  }
  write_file(path, text);
  const auto file = OpenFile::open(path);
  ASSERT_TRUE(file);
  for (const std::size_t turn : {std::size_t{0}, std::size_t{1}, starts.size() / 3, starts.size() - 1}) {
    SCOPED_TRACE(turn);
    EXPECT_EQ(count_turns(*file, starts[turn]), turn);
  }
  EXPECT_EQ(count_turns(*file, text.size()), starts.size());

  // Lines of one length, so that each thread's part starts right at a line.
  std::string even;
  const std::size_t lines = 8400;  // a multiple of every number of threads used
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string bare = prompt("");
    even += prompt(std::string(1000 - bare.size(), 'e'));
  }
  ASSERT_EQ(even.size(), lines * 1000);
  write_file(path, even);
  const auto evenly = OpenFile::open(path);
  ASSERT_TRUE(evenly);
  EXPECT_EQ(count_turns(*evenly, even.size()), lines);
}

}  // namespace
}  // namespace korvane
