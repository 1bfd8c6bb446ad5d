#include "transcripts/measure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/session_files.h"
#include "transcripts/test_files.h"

namespace korvane {
namespace {

using transcript_tests::append_file;
using transcript_tests::TempDir;
using transcript_tests::write_file;

constexpr std::uint64_t kNow = 1'741'608'000'000;  // 2025-03-10T12:00:00Z
constexpr std::int64_t kDaySeconds = 86'400;

std::string duration_line(const json& ms, const json& sidechain = nullptr) {
  json record = {{"type", "system"}, {"subtype", "turn_duration"}, {"durationMs", ms}, {"uuid", "u"}};
  if (!sidechain.is_null()) record["isSidechain"] = sidechain;
  return dump_compact(record) + "\n";
}

std::string durations(std::uint64_t first, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += duration_line(first + i);
  return text;
}

void set_mtime(const std::filesystem::path& path, std::int64_t seconds, long nanos = 0) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class TurnHistory : public ::testing::Test {
 protected:
  std::filesystem::path project() const { return dir.path() / "projects" / project_folder_name(cwd); }
  std::vector<std::uint64_t> ask() {
    const auto answer = turn_history(history, cwd, dir.path(), clock);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? answer->get<std::vector<std::uint64_t>>() : std::vector<std::uint64_t>{};
  }
  static constexpr std::int64_t now_seconds = kNow / 1000;

  TempDir dir;
  const std::string cwd = "/home/dana/work/atlas";
  ManualClock clock{kNow};
  History history;
};

TEST_F(TurnHistory, AnswersTheLastThousandNewestFilesLast) {
  write_file(project() / "older.jsonl", durations(1, 600));
  write_file(project() / "newer.jsonl", durations(10'001, 700));
  set_mtime(project() / "older.jsonl", now_seconds - 100);
  set_mtime(project() / "newer.jsonl", now_seconds - 50);
  const auto answer = ask();
  ASSERT_EQ(answer.size(), 1000u);
  EXPECT_EQ(answer.front(), 301u);  // the last 300 of the older file
  EXPECT_EQ(answer[299], 600u);
  EXPECT_EQ(answer[300], 10'001u);
  EXPECT_EQ(answer.back(), 10'700u);
}

TEST_F(TurnHistory, CountsOnlyWellFormedMainThreadDurations) {
  write_file(project() / "s.jsonl", duration_line(1) + duration_line(2, true) + duration_line(3, false) +
                                        duration_line(4, "yes") + duration_line(1500.5) + duration_line(-3) +
                                        duration_line("7") +
                                        R"({"subtype":"compact","note":"\"turn_duration\"","durationMs":9})"
                                        "\n" +
                                        R"({"subtype":"turn_duration","durationMs":5})"
                                        "\r\n" +
                                        "{\"turn_duration\" broken\n" +
                                        R"({"subtype":"turn_duration","durationMs":6})");  // last line without newline
  // Names that are not transcripts, and a transcript older than 90 days.
  write_file(project() / ".jsonl", duration_line(100));
  write_file(project() / "a.jsonl.bak", duration_line(101));
  write_file(project() / "ancient.jsonl", duration_line(102));
  set_mtime(project() / "ancient.jsonl", now_seconds - 91 * kDaySeconds);
  write_file(project() / "bad.jsonl", "\xff\xfe" + duration_line(103));
  EXPECT_EQ(ask(), (std::vector<std::uint64_t>{1, 3, 4, 5, 6}));
}

TEST_F(TurnHistory, ReadsAFileAgainOnlyWhenItsTimeChanged) {
  write_file(project() / "a.jsonl", duration_line(10));
  write_file(project() / "b.jsonl", duration_line(20));
  set_mtime(project() / "a.jsonl", now_seconds - 20);
  set_mtime(project() / "b.jsonl", now_seconds - 10);
  EXPECT_EQ(ask(), (std::vector<std::uint64_t>{10, 20}));
  EXPECT_EQ(history.files_read, 2u);

  EXPECT_EQ(ask(), (std::vector<std::uint64_t>{10, 20}));
  EXPECT_EQ(history.files_read, 2u);  // nothing changed, nothing read

  append_file(project() / "a.jsonl", duration_line(11));
  set_mtime(project() / "a.jsonl", now_seconds - 5, 1);  // one nanosecond is a change
  EXPECT_EQ(ask(), (std::vector<std::uint64_t>{20, 10, 11}));
  EXPECT_EQ(history.files_read, 3u);
}

TEST_F(TurnHistory, EmptyAndMissingProjects) {
  std::filesystem::create_directories(project());
  EXPECT_TRUE(ask().empty());

  const auto missing = turn_history(history, "/elsewhere", dir.path(), clock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvane
