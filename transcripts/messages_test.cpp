#include "transcripts/messages.h"

#include <gtest/gtest.h>

#include <ctime>

#include "app/session_files.h"
#include "transcripts/test_files.h"

namespace korvane {
namespace {

using transcript_tests::append_file;
using transcript_tests::TempDir;
using transcript_tests::write_file;

constexpr std::uint64_t kNow = 1'741'608'000'000;  // 2025-03-10T12:00:00Z
constexpr std::uint64_t kHour = 3'600'000;
constexpr std::uint64_t kDay = 24 * kHour;

std::string iso(std::uint64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return buffer;
}

json use(const std::string& name, const json& input, const std::string& id = "toolu_x") {
  return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}

json send(const std::string& id, const std::string& to, const std::string& text) {
  return use("SendMessage", {{"to", to}, {"message", text}, {"summary", "s"}}, id);
}

// Takes a vector: a braced single json would be copied rather than wrapped in an array.
std::string line(std::uint64_t at, const std::vector<json>& items) {
  return dump_compact(json{{"type", "assistant"}, {"timestamp", iso(at)}, {"message", {{"content", items}}}}) + "\n";
}

std::string delivery(const std::string& address, const std::string& name) {
  const std::string text = "<cross-session-message from=\"" + address + "\" from-name=\"" + name +
                           "\">Ready when you are.</cross-session-message>";
  return dump_compact(json{{"type", "user"}, {"timestamp", iso(kNow)}, {"message", {{"content", text}}}}) + "\n";
}

class AgentTraffic : public ::testing::Test {
 protected:
  std::filesystem::path transcript_of(const std::string& session) const {
    return dir.path() / "projects" / project_folder_name("/work/" + session) / (session + ".jsonl");
  }
  json record(const std::string& session, std::uint64_t updated) const {
    return {{"sessionId", session}, {"cwd", "/work/" + session}, {"updatedAt", updated}};
  }
  ordered_json scan(std::uint64_t after, const std::vector<json>& records) {
    return scan_messages(cache, after, records, dir.path(), clock);
  }
  static std::vector<std::string> field(const ordered_json& items, const char* key) {
    std::vector<std::string> out;
    for (const auto& item : items)
      out.push_back(item[key].is_string() ? item[key].get<std::string>() : item[key].dump());
    return out;
  }

  TempDir dir;
  ManualClock clock{kNow};
  TrafficCache cache;
};

TEST_F(AgentTraffic, AnswersTheWeekAndTheHalfDayAfterTheCursor) {
  write_file(transcript_of("a"), line(kNow - 8 * kDay, {send("m-old", "b", "too old")}) +
                                     line(kNow - 6 * kDay, {send("m-week", "b", "within the week")}) +
                                     line(kNow - 13 * kHour, {use("Bash", {{"description", "old work"}})}) +
                                     line(kNow - 11 * kHour, {use("Bash", {{"description", "recent work"}})}));
  write_file(transcript_of("b"), line(kNow - kHour, {send("m-b", "a", "from a quiet session")}));
  const std::vector<json> records = {record("a", kNow), record("b", kNow - 8 * kDay), json("not a record"),
                                     json{{"sessionId", "c"}}};

  const ordered_json first = scan(0, records);
  EXPECT_EQ(first["seq"], 4);  // two messages and two work entries stored from "a"
  EXPECT_EQ(field(first["messages"], "id"), std::vector<std::string>{"m-week"});
  EXPECT_EQ(first["messages"][0]["at"], kNow - 6 * kDay);
  EXPECT_EQ(first["messages"][0]["from"], "a");
  EXPECT_EQ(field(first["work"], "label"), std::vector<std::string>{"recent work"});
  EXPECT_EQ(first["work"][0].dump(),
            R"({"at":)" + std::to_string(kNow - 11 * kHour) + R"(,"session":"a","label":"recent work"})");

  const ordered_json again = scan(4, records);
  EXPECT_EQ(again["seq"], 4);
  EXPECT_TRUE(again["messages"].empty());
  EXPECT_TRUE(again["work"].empty());

  append_file(transcript_of("a"), line(kNow, {send("m-new", "b", "new")}));
  const ordered_json later = scan(4, records);
  EXPECT_EQ(later["seq"], 5);
  EXPECT_EQ(field(later["messages"], "id"), std::vector<std::string>{"m-new"});

  // A session that went quiet is no longer scanned; what was found stays answered.
  const std::vector<json> quiet = {record("a", kNow - 8 * kDay)};
  append_file(transcript_of("a"), line(kNow, {send("m-unseen", "b", "not scanned")}));
  EXPECT_EQ(field(scan(0, quiet)["messages"], "id"), (std::vector<std::string>{"m-week", "m-new"}));
}

TEST_F(AgentTraffic, KeepsTheNewestThreeThousandMessages) {
  std::string lines;
  for (int i = 0; i < 3005; ++i) lines += line(kNow - 3005 + i, {send("m" + std::to_string(i), "b", "x")});
  write_file(transcript_of("a"), lines);
  const ordered_json answer = scan(0, {record("a", kNow)});
  ASSERT_EQ(answer["messages"].size(), 3000u);
  EXPECT_EQ(answer["messages"][0]["id"], "m5");
  EXPECT_EQ(answer["messages"][2999]["id"], "m3004");
}

TEST_F(AgentTraffic, ResolvesPeerSocketsToSessions) {
  write_file(dir.path() / "sessions" / "4711.json", R"({"pid":4711,"sessionId":"s-4711"})");
  write_file(dir.path() / "sessions" / "4712.json", R"({"pid":4712,"sessionId":12})");
  write_file(transcript_of("a"),
             delivery("uds:/tmp/peers/4712.sock", "planner") + delivery("uds:/tmp/peers/5000.sock", "old-name") +
                 delivery("uds:/tmp/peers/5000.sock", "reviewer") +
                 line(kNow, {send("m1", "uds:/tmp/peers/4711.sock", "a"), send("m2", "uds:/tmp/peers/4712.sock", "b"),
                             send("m3", "uds:/tmp/peers/5000.sock", "c"), send("m4", "uds:/tmp/peers/6000.sock", "d"),
                             send("m5", "uds:/tmp/peers/4711", "e"), send("m6", "lead", "f")}));
  const ordered_json answer = scan(0, {record("a", kNow)});
  EXPECT_EQ(field(answer["messages"], "to"),
            (std::vector<std::string>{"s-4711", "planner", "reviewer", "uds:/tmp/peers/6000.sock",
                                      "uds:/tmp/peers/4711", "lead"}));
  EXPECT_TRUE(answer["work"].empty());  // deliveries and SendMessage are no work
}

TEST_F(AgentTraffic, WorkEntriesAreSpacedAndLabelled) {
  const std::uint64_t t = kNow - kHour;
  write_file(transcript_of("a"),
             line(t, {use("Bash", {{"description", "Run tests"}}), use("Read", {{"file_path", "/x/y"}})}) +
                 line(t + 19'999, {use("Read", {{"file_path", "/a/too-soon.txt"}})}) +
                 line(t + 20'000, {use("Read", {{"file_path", "/a/b/notes.txt"}})}) +
                 line(t + 40'000, {use("mcp__tracker__progress", {{"step", "1"}})}) +
                 line(t + 60'000, {use("Edit", {{"file_path", "/a/b/"}})}) +
                 line(t + 80'000, {use("Glob", {{"path", "src/lib"}, {"pattern", "*.h"}})}) +
                 line(t + 100'000, {use("Grep", {{"pattern", "TODO"}})}) +
                 line(t + 120'000, {{{"type", "tool_use"}, {"name", "WebSearch"}}}) +
                 line(t + 140'000, {use(std::string(100, 'n'), json::object())}) +
                 line(t + 130'000, {use("Bash", {{"description", "earlier than the last"}})}));
  const ordered_json answer = scan(0, {record("a", kNow)});
  EXPECT_EQ(field(answer["work"], "label"),
            (std::vector<std::string>{"Run tests", "notes.txt", "", "lib", "TODO", "WebSearch", std::string(80, 'n')}));
}

TEST_F(AgentTraffic, MessagesTakeTheirTextFromTheInput) {
  write_file(transcript_of("a"),
             line(kNow, {use("SendMessage", {{"to", "b"}, {"message", {{"k", 1}}}, {"summary", 3}}, "m-object"),
                         use("SendMessage", {{"to", "b"}}, "m-empty"),
                         use("SendMessage", {{"to", 7}, {"message", "x"}}, "m-no-to"),
                         use("SendMessage", {{"to", "b"}, {"message", std::string(900, 'z')}}, "m-long")}) +
                 line(kNow, {send("m-object", "b", "stored once")}));
  const ordered_json answer = scan(0, {record("a", kNow)});
  ASSERT_EQ(answer["messages"].size(), 3u);
  EXPECT_EQ(answer["messages"][0].dump(), R"({"id":"m-object","at":)" + std::to_string(kNow) +
                                              R"(,"from":"a","to":"b","summary":null,"text":"{\"k\":1}"})");
  EXPECT_EQ(answer["messages"][1]["text"], "");
  EXPECT_EQ(answer["messages"][2]["text"], std::string(800, 'z'));
}

TEST_F(AgentTraffic, NeverLosesItsPlaceInATranscript) {
  const auto path = transcript_of("a");
  const std::vector<json> records = {record("a", kNow)};
  const std::string second = line(kNow, {send("m2", "b", "second")});
  write_file(path, line(kNow, {send("m1", "b", "first")}) + second.substr(0, 20));
  EXPECT_EQ(field(scan(0, records)["messages"], "id"), std::vector<std::string>{"m1"});

  // The unfinished line is read once its newline arrives; a line that is not
  // UTF-8 is passed over.
  append_file(path, second.substr(20) + "{\"bad\":\"\xc3\x28\"}\n" + line(kNow, {send("m3", "b", "third")}));
  EXPECT_EQ(field(scan(1, records)["messages"], "id"), (std::vector<std::string>{"m2", "m3"}));

  // Replaced by a new file (another inode), longer than what was read.
  const auto replacement = path.string() + ".new";
  std::string longer;
  for (int i = 0; i < 5; ++i) longer += line(kNow, {send("r" + std::to_string(i), "b", "replacement")});
  write_file(replacement, longer);
  std::filesystem::rename(replacement, path);
  EXPECT_EQ(scan(3, records)["messages"].size(), 5u);

  // Rewritten shorter in place.
  write_file(path, line(kNow, {send("m4", "b", "after truncation")}));
  EXPECT_EQ(field(scan(8, records)["messages"], "id"), std::vector<std::string>{"m4"});
}

}  // namespace
}  // namespace korvane
