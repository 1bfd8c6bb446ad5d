// The fast reading of a line in place must never change what the reader builds:
// each line below is applied once read in place and once parsed by the JSON
// library, and the two states must write the same update.
#include "transcripts/prepared_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json_access.h"
#include "transcripts/reader.h"
#include "transcripts/tasks.h"
#include "transcripts/test_files.h"
#include "transcripts/transcript.h"

namespace korvane {
namespace {

using transcript_tests::fixture;

std::string written(const TranscriptState& state) {
  return write_transcript_update(transcript_update("s", state, std::nullopt, 0));
}

void expect_same_reading(const std::vector<std::string>& lines) {
  TranscriptState fast, full;
  for (const std::string& line : lines) {
    const auto a = apply_transcript_line(fast, line);
    const auto b = apply_transcript_record(full, parse_line(line));
    EXPECT_EQ(a, b) << line.substr(0, 200);
  }
  EXPECT_EQ(written(fast), written(full));
}

std::string nested(std::size_t depth) {
  return R"({"type":"user","message":{"content":"deep"},"x":)" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

TEST(PreparedTranscriptLine, ReadsEveryFixtureAsTheFullParseDoes) {
  for (const char* name : {"commands", "conversation", "tasks"}) {
    std::ifstream in(fixture(std::string(name) + ".jsonl"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    SCOPED_TRACE(name);
    expect_same_reading(lines);
  }
}

TEST(PreparedTranscriptLine, AgreesOnOddAndHostileLines) {
  const std::string big(50'000, 'y');
  expect_same_reading({
      R"({"type":"user","message":{"content":"first prompt"},"timestamp":"2025-01-01T00:00:00Z"})",
      // A repeated key: the last one wins in both readings.
      R"({"type":"assistant","type":"user","message":{"content":"dup kind"}})",
      R"({"type":"user","message":{"content":[{"type":"image","type":"text","text":"dup item"}]}})",
      // Numbers beyond 64 bits, exponents, escapes and a lone surrogate.
      R"({"type":"user","n":123456789012345678901234567890,"message":{"content":"big number"}})",
      R"({"type":"user","message":{"content":"e \u00e9 \ud83d\ude00 1e400"}})",
      R"({"type":"user","message":{"content":"lone \ud800"}})",
      "{\"type\":\"user\",\"message\":{\"content\":\"bad utf8 \xff\"}}",
      R"({"type":"user","message":{"content":"trailing"}} x)",
      R"({"type":"user","message":{"content":"not closed")",
      nested(511),
      nested(512),
      nested(513),
      // Tool calls with large inputs cut at the tool-text limit, results with images.
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Edit","input":{"file_path":"/a","old_string":")" +
          big + R"(","new_string":"é)" + big + R"("}}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t2","name":"Bash","input":{"command":"ls \u0001\u001f\t\n\r\b\f\"\\ \u007f","n":[1.5e300,-0.0,18446744073709551615,true,null]}}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":[{"type":"image","source":{"data":"AAAA"}},{"type":"text","text":"done"}]}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":")" + big + R"("}]}})",
      R"({"type":"assistant","message":{"model":"<synthetic>","content":[{"type":"text","text":"skipped"}]}})",
      R"({"type":"assistant","isApiErrorMessage":true,"message":{"model":"<synthetic>","content":[{"type":"text","text":" API Error: 529 "},{"type":"text","text":"Overloaded"}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":"hmm","signature":"x"},{"type":"text","text":"  reply  "}]}})",
      R"({"type":"user","origin":{"kind":"plugin","asUser":true,"name":"korvane"},"message":{"content":"queued"}})",
      R"({"type":"user","isMeta":true,"message":{"content":"meta"}})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"c1","name":"TaskCreate","input":{"subject":"Do it","activeForm":"Doing it"}}]}})",
      R"({"type":"user","toolUseResult":{"task":{"id":"7","extra":[1,2]},"file":{"content":"zzz"}},"message":{"content":[{"type":"tool_result","tool_use_id":"c1","content":"ok"}]}})",
      R"({"type":"user","message":"not an object"})",
      R"([1,2,3])",
      "",
  });
}

// A tool's input is written only as far as its cut text reaches; that text must
// be the library's whole compact text cut, wherever escapes and characters of
// several bytes fall around the cut, read in place or parsed.
TEST(PreparedTranscriptLine, ToolInputIsTheLibrarysTextCut) {
  const auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const json inputs[] = {
      {{"k", repeat("\u20ac", 1000)}},
      {{"k", repeat("\U0001F600", 800)}},
      {{"k", repeat("\u0001", 500)}},
      {{"k", repeat("\n", 400) + "z"}},
      {{"a", std::string(695, 'x') + "\u00e9" + std::string(10, 'y')}},
      {{"a", std::string(2795, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9"}},
      {{"a", std::string(2798, 'x') + "\"\\\t"}, {"b", 1}},
      {{"\u043a\u043b\u044e\u0447", std::string(800, 'v')}},
      {{"n", {1.5, -0.0, 1e300, 18446744073709551615u, nullptr, true}}, {"s", std::string(700, 'q')}},
      {{"z", "last"}, {"a", {{"deep", {{"er", repeat("\u00fc\"", 300)}}}}}},
      json::array({"top", std::string(3000, 'w')}),
      {{"short", "\u00e9t\u00e9"}},
  };
  for (const json& input : inputs) {
    const std::string line = dump_compact(
        json{{"type", "assistant"},
             {"message",
              {{"content", json::array({{{"type", "tool_use"}, {"id", "t"}, {"name", "X"}, {"input", input}}})}}}});
    const std::string expected = truncate_text(dump_compact(input), 700);
    for (const bool in_place : {true, false}) {
      TranscriptState state;
      apply_transcript_line(state, dump_compact(json{{"type", "user"}, {"message", {{"content", "go"}}}}));
      if (in_place)
        apply_transcript_line(state, line);
      else
        apply_transcript_record(state, parse_line(line));
      ASSERT_EQ(state.turns.size(), 1u);
      ASSERT_EQ(state.turns[0].tools.size(), 1u);
      EXPECT_EQ(state.turns[0].tools[0].input, expected)
          << (in_place ? "in place: " : "parsed: ") << line.substr(0, 120);
    }
  }
}

}  // namespace
}  // namespace korvane
