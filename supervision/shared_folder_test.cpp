#include "supervision/shared_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/session_files.h"
#include "platform/linux/inotify_watcher.h"
#include "supervision/folder_watch.h"
#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(SharedFolder, QueuesPairQueueAndSentPerSession) {
  TempDir dir;
  write_file(dir.path() / "abc.sent.json", R"({"sent":[]})");
  write_file(dir.path() / "def.json", R"({"items":[]})");
  write_file(dir.path() / "def.sent.json", "{not json");
  write_file(dir.path() / ".hidden.json", "1");
  write_file(dir.path() / ".json", "2");
  write_file(dir.path() / ".dot.sent.json", "4");
  write_file(dir.path() / "x.json.tmp", "3");
  EXPECT_EQ(read_queues(dir.path()), json::parse(R"({
    "abc": {"sent": {"sent": []}}, "def": {"queue": {"items": []}}})"));
  EXPECT_EQ(read_queues(dir.path() / "missing"), json::object());
}

TEST(SharedFolder, ArtifactsTwoLevelsDownWithTheirFolder) {
  TempDir dir;
  write_file(dir.path() / "abc/a1/manifest.json", R"({"id":"a1","dir":"old"})");
  write_file(dir.path() / "abc/a2/manifest.json", R"({"id":"a2"} word)");
  write_file(dir.path() / "abc/a3/manifest.json", "null");
  write_file(dir.path() / "abc/a4/manifest.json", "[1]");
  write_file(dir.path() / "abc/file", "x");
  write_file(dir.path() / "stray", "x");
  json artifacts = read_artifacts(dir.path());
  ASSERT_EQ(artifacts.size(), 2u);
  std::sort(artifacts.begin(), artifacts.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
  EXPECT_EQ(artifacts[0], json({{"id", "a1"}, {"dir", (dir.path() / "abc/a1").string()}}));
  EXPECT_EQ(artifacts[1], json({{"dir", (dir.path() / "abc/a3").string()}}));
  EXPECT_EQ(read_artifacts(dir.path() / "missing"), json::array());
}

TEST(SharedFolder, RequestsKeyedById) {
  TempDir dir;
  write_file(dir.path() / "s1.json", R"({"action":"exit","at":1,"servedAt":2})");
  write_file(dir.path() / "s2.json", "");
  write_file(dir.path() / "s3.txt", "{}");
  EXPECT_EQ(read_requests(dir.path()), json::parse(R"({"s1":{"action":"exit","at":1,"servedAt":2}})"));
}

// Every part is read from files of the shared folder itself: a link in a
// file's or a folder's place (to something outside) is left out.
TEST(SharedFolder, ScansLeaveOutLinksToFilesAndFoldersElsewhere) {
  TempDir dir;
  const fs::path kd = dir.path() / "korvane";
  const fs::path outside = dir.path() / "outside";
  write_file(outside / "secret.json", R"({"secret":true})");
  write_file(outside / "s9/a9/manifest.json", R"({"id":"secret"})");
  write_file(kd / "queue/s1.json", R"({"items":[]})");
  write_file(kd / "artifacts/s1/a/manifest.json", R"({"id":"a"})");
  write_file(kd / "requests/s1.json", R"({"action":"exit"})");
  fs::create_symlink(outside / "secret.json", kd / "queue/s2.json");
  fs::create_hard_link(outside / "secret.json", kd / "queue/s3.json");
  fs::create_symlink(outside / "s9", kd / "artifacts/s9");
  fs::create_symlink(outside / "s9/a9", kd / "artifacts/s1/a9");
  fs::create_directories(kd / "artifacts/s1/b");
  fs::create_symlink(outside / "secret.json", kd / "artifacts/s1/b/manifest.json");
  fs::create_symlink(outside / "secret.json", kd / "requests/s2.json");
  EXPECT_EQ(read_queues(kd / "queue"), json::parse(R"({"s1":{"queue":{"items":[]}}})"));
  const json artifacts = read_artifacts(kd / "artifacts");
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0]["id"], "a");
  EXPECT_EQ(read_requests(kd / "requests"), json::parse(R"({"s1":{"action":"exit"}})"));
}

TEST(SharedFolder, SnapshotOfAnEmptyOrMissingFolder) {
  TempDir dir;
  const EnvView env = EnvView::fixed({{"CLAUDE_CONFIG_DIR", (dir.path() / "claude").string()}});
  EXPECT_EQ(load_snapshot(env).joined(), R"({"sessions":[],"queues":{},"artifacts":[],"requests":{}})");
  fs::create_directories(dir.path() / "claude/korvane/queue");
  EXPECT_EQ(load_snapshot(env).joined(), R"({"sessions":[],"queues":{},"artifacts":[],"requests":{}})");
}

// One session with a queue, an artifact and a request under `kd`.
void write_every_part(const fs::path& kd) {
  write_file(kd / "sessions/s1.json", R"({"sessionId":"s1","cwd":"/x"})");
  write_file(kd / "queue/s1.json", R"({"items":[]})");
  write_file(kd / "artifacts/s1/a/manifest.json", R"({"id":"a"})");
  write_file(kd / "requests/s1.json", R"({"action":"exit"})");
}

TEST(SharedFolder, SnapshotCarriesEveryPart) {
  TempDir dir;
  const fs::path kd = dir.path() / "korvane";
  write_every_part(kd);
  const auto snapshot =
      ordered_json::parse(load_snapshot(EnvView::fixed({{"CLAUDE_CONFIG_DIR", dir.path().string()}})).joined());
  EXPECT_EQ(snapshot["sessions"], ordered_json::parse(R"([{"cwd":"/x","hasTranscript":false,"sessionId":"s1"}])"));
  EXPECT_EQ(snapshot["queues"], ordered_json::parse(R"({"s1":{"queue":{"items":[]}}})"));
  EXPECT_EQ(snapshot["artifacts"][0]["dir"], (kd / "artifacts/s1/a").string());
  EXPECT_EQ(snapshot["requests"], ordered_json::parse(R"({"s1":{"action":"exit"}})"));
}

TEST(SharedFolder, EachSnapshotPartFailsAlone) {
  // A link to itself stands for any folder that cannot be opened (mode 000 stops
  // nobody running as root).
  for (const std::string broken : {"sessions", "queue", "artifacts", "requests"}) {
    TempDir dir;
    const fs::path kd = dir.path() / "korvane";
    write_every_part(kd);
    fs::remove_all(kd / broken);
    fs::create_symlink(kd / broken, kd / broken);
    const auto snapshot =
        json::parse(load_snapshot(EnvView::fixed({{"CLAUDE_CONFIG_DIR", dir.path().string()}})).joined());
    EXPECT_EQ(snapshot["sessions"].size(), broken == "sessions" ? 0u : 1u) << broken;
    EXPECT_EQ(snapshot["queues"].size(), broken == "queue" ? 0u : 1u) << broken;
    EXPECT_EQ(snapshot["artifacts"].size(), broken == "artifacts" ? 0u : 1u) << broken;
    EXPECT_EQ(snapshot["requests"].size(), broken == "requests" ? 0u : 1u) << broken;
    ASSERT_EQ(snapshot["errors"].size(), 1u) << broken;
    EXPECT_TRUE(snapshot["errors"][0].get<std::string>().starts_with((kd / broken).string() + ": "))
        << snapshot["errors"];
  }
}

// While the watcher follows the shared folder, the snapshot is answered from
// what it keeps: the same text as a full read, a part whose folder fails read
// (and named) at every call, and nothing held once the watch is over.
TEST(SharedFolder, HeldSnapshotIsTheReadOneWhileFollowed) {
  TempDir dir;
  const fs::path kd = dir.path() / "korvane";
  write_every_part(kd);
  const EnvView env = EnvView::fixed({{"CLAUDE_CONFIG_DIR", dir.path().string()}});
  // The process-wide one, as the cache of session records outlives the test.
  platform::FileWatcher& watcher = platform::shared_inotify_watcher();
  EXPECT_FALSE(held_snapshot(env)) << "nothing is held before the watch";
  auto watch = std::make_unique<FolderWatch>(FolderWatchContext{
      .korvane_dir = kd,
      .watcher = &watcher,
      .list_sessions = [&] { return session_cache().listing(dir.path(), system_clock()); },
      .follow_sessions = [&] { session_cache().follow(watcher, dir.path()); },
      .snapshot_parts = &snapshot_parts(),
  });
  ASSERT_TRUE(watch->start());
  const auto held = [&] {
    // The watch's own first events settle soon: waited for, never timed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (auto s = held_snapshot(env)) return std::optional(s->joined());
      (void)load_snapshot(env);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::optional<std::string>();
  };
  const std::string read = load_snapshot(env).joined();
  EXPECT_EQ(held(), read);

  fs::remove_all(kd / "queue");
  fs::create_symlink(kd / "queue", kd / "queue");
  for (int call = 0; call < 2; ++call) {
    const auto snapshot = json::parse(load_snapshot(env).joined());
    ASSERT_EQ(snapshot["errors"].size(), 1u) << call;
    EXPECT_EQ(snapshot["queues"], json::object());
    EXPECT_FALSE(held_snapshot(env)) << "a folder that fails is never held";
  }
  fs::remove(kd / "queue");
  write_file(kd / "queue/s1.json", R"({"items":[]})");
  EXPECT_EQ(held(), read);

  watch.reset();
  EXPECT_FALSE(held_snapshot(env)) << "the watch is over";
  EXPECT_EQ(load_snapshot(env).joined(), read);
}

}  // namespace
}  // namespace korvane
