#include "platform/linux/inotify_watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;
using Kind = FileEvent::Kind;
using namespace std::chrono_literals;

// A deadline for events that must come: only a failing test waits it out, so it
// is generous enough for a loaded machine.
constexpr auto kWait = 30s;

// Collects the events of one watch and lets the test wait for them.
struct Events {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<FileEvent> seen;

  FileEventCallback callback() {
    return [this](const std::vector<FileEvent>& evs) {
      {
        std::lock_guard lock(mu);
        seen.insert(seen.end(), evs.begin(), evs.end());
      }
      cv.notify_all();
    };
  }
  bool wait(const std::function<bool(const std::vector<FileEvent>&)>& done) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kWait, [&] { return done(seen); });
  }
  bool wait_for(const fs::path& p, Kind k) {
    return wait([&](const auto& evs) { return has(evs, p, k); });
  }
  bool saw(const fs::path& p) {
    std::lock_guard lock(mu);
    return std::any_of(seen.begin(), seen.end(), [&](const FileEvent& e) { return e.path == p; });
  }
  std::size_t size() {
    std::lock_guard lock(mu);
    return seen.size();
  }
  static bool has(const std::vector<FileEvent>& evs, const fs::path& p, Kind k) {
    return std::find(evs.begin(), evs.end(), FileEvent{p, k}) != evs.end();
  }
};

class InotifyWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "korvane-watch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void write(const fs::path& p, const std::string& text = "x") {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  static void append(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::app) << text;
  }
  std::unique_ptr<Watch> watch(const fs::path& p, bool recursive, Events& events) {
    std::string error;
    auto w = shared_inotify_watcher().watch(p, recursive, events.callback(), &error);
    EXPECT_TRUE(w) << error;
    return w;
  }

  fs::path dir;
};

TEST_F(InotifyWatcherTest, FolderReportsCreateModifyRenameRemoveOfItsEntriesOnly) {
  fs::create_directory(dir / "sub");
  Events events;
  auto w = watch(dir, false, events);

  write(dir / "a");
  ASSERT_TRUE(events.wait_for(dir / "a", Kind::created));
  append(dir / "a", "more");
  ASSERT_TRUE(events.wait_for(dir / "a", Kind::modified));
  fs::rename(dir / "a", dir / "b");
  ASSERT_TRUE(events.wait_for(dir / "a", Kind::renamed));
  ASSERT_TRUE(events.wait_for(dir / "b", Kind::renamed));
  fs::remove(dir / "b");
  ASSERT_TRUE(events.wait_for(dir / "b", Kind::removed));

  // Not recursive: a file inside a subfolder is no entry of this folder. Events
  // arrive in order, so once the marker is seen, the inner file would have been.
  write(dir / "sub" / "inner");
  write(dir / "marker");
  ASSERT_TRUE(events.wait_for(dir / "marker", Kind::created));
  EXPECT_FALSE(events.saw(dir / "sub" / "inner"));
}

TEST_F(InotifyWatcherTest, MissingPathFailsWithTheOsError) {
  Events events;
  std::string error;
  auto w = shared_inotify_watcher().watch(dir / "nope", true, events.callback(), &error);
  EXPECT_FALSE(w);
  EXPECT_EQ(error, "No such file or directory (os error 2)");
}

TEST_F(InotifyWatcherTest, RecursiveWatchSeesEverythingInFoldersCreatedAtOnce) {
  fs::create_directories(dir / "old" / "deep");
  Events events;
  auto w = watch(dir, true, events);

  write(dir / "old" / "deep" / "f");
  ASSERT_TRUE(events.wait_for(dir / "old" / "deep" / "f", Kind::created));

  // Folders made and filled at once: files written before the new folder's watch
  // existed come from its scan, the rest from the watch; none is lost.
  std::vector<fs::path> expected;
  for (int i = 0; i < 20; ++i) {
    fs::path top = dir / ("new" + std::to_string(i));
    fs::create_directories(top / "a" / "b");
    for (const auto& f : {top / "f1", top / "a" / "f2", top / "a" / "b" / "f3"}) {
      write(f);
      expected.push_back(f);
    }
  }
  ASSERT_TRUE(events.wait([&](const auto& evs) {
    return std::all_of(expected.begin(), expected.end(),
                       [&](const fs::path& p) { return Events::has(evs, p, Kind::created); });
  }));

  // The new deep folders are watched themselves from now on.
  append(dir / "new7" / "a" / "b" / "f3", "later");
  ASSERT_TRUE(events.wait_for(dir / "new7" / "a" / "b" / "f3", Kind::modified));
}

TEST_F(InotifyWatcherTest, RecursiveWatchFollowsFoldersMovedInAndForgetsThoseMovedOut) {
  fs::path outside = dir / "outside";
  fs::path inside = dir / "inside";
  fs::create_directories(outside / "x");
  fs::create_directories(inside / "gone");
  Events events;
  auto w = watch(inside, true, events);

  fs::rename(outside / "x", inside / "x");
  ASSERT_TRUE(events.wait_for(inside / "x", Kind::renamed));
  write(inside / "x" / "f");
  ASSERT_TRUE(events.wait_for(inside / "x" / "f", Kind::created));

  fs::rename(inside / "gone", outside / "gone");
  ASSERT_TRUE(events.wait_for(inside / "gone", Kind::renamed));
  write(outside / "gone" / "late");
  write(inside / "marker");
  ASSERT_TRUE(events.wait_for(inside / "marker", Kind::created));
  EXPECT_FALSE(events.saw(inside / "gone" / "late"));
}

TEST_F(InotifyWatcherTest, SingleFileIsSeenThroughReplacementByRenameAndRemoval) {
  fs::path file = dir / "state.json";
  write(file, "{}");
  write(dir / "other");
  Events events;
  auto w = watch(file, false, events);

  append(file, " ");
  ASSERT_TRUE(events.wait_for(file, Kind::modified));

  // The usual atomic save: a temporary file renamed over the watched one.
  write(dir / "state.json.tmp", "{\"v\":1}");
  fs::rename(dir / "state.json.tmp", file);
  ASSERT_TRUE(events.wait_for(file, Kind::renamed));
  // The replacement is watched too (the watch is on the folder, by name).
  append(file, "\n");
  ASSERT_TRUE(events.wait([&](const auto& evs) {
    return std::count(evs.begin(), evs.end(), FileEvent{file, Kind::modified}) >= 2;
  }));
  fs::remove(file);
  ASSERT_TRUE(events.wait_for(file, Kind::removed));

  // Only the file's own path is ever reported.
  append(dir / "other", "y");
  write(file, "back");
  ASSERT_TRUE(events.wait_for(file, Kind::created));
  std::lock_guard lock(events.mu);
  for (const auto& e : events.seen) EXPECT_EQ(e.path, file);
}

TEST_F(InotifyWatcherTest, WatchedFolderGoingAwayIsReportedAndEndsTheWatch) {
  fs::path removed = dir / "removed";
  fs::create_directories(removed / "inner");
  Events removed_events;
  auto w1 = watch(removed, true, removed_events);
  fs::remove_all(removed);
  ASSERT_TRUE(removed_events.wait_for(removed, Kind::removed));

  // Moved away: what happens in it later is no event of the old path.
  fs::path moved = dir / "moved";
  fs::create_directories(moved / "inner");
  Events moved_events;
  auto w2 = watch(moved, true, moved_events);
  fs::rename(moved, dir / "elsewhere");
  ASSERT_TRUE(moved_events.wait_for(moved, Kind::renamed));
  write(dir / "elsewhere" / "f");
  write(dir / "elsewhere" / "inner" / "g");
  Events sentinel;
  auto s = watch(dir, false, sentinel);
  write(dir / "marker");
  ASSERT_TRUE(sentinel.wait_for(dir / "marker", Kind::created));
  EXPECT_EQ(moved_events.size(), 1u);
}

TEST_F(InotifyWatcherTest, CallbackMayDropItsOwnHandleOrAnother) {
  Events sentinel;
  auto s = watch(dir, false, sentinel);

  std::atomic<int> own_calls{0};
  std::atomic<int> other_calls{0};
  std::unique_ptr<Watch> own;
  std::unique_ptr<Watch> other;
  other = shared_inotify_watcher().watch(dir, false, [&](const std::vector<FileEvent>&) { ++other_calls; });
  own = shared_inotify_watcher().watch(dir, false, [&](const std::vector<FileEvent>&) {
    ++own_calls;
    own.reset();    // its own handle, from inside its callback
    other.reset();  // and another watch's
  });
  ASSERT_TRUE(own && other);

  write(dir / "first");
  ASSERT_TRUE(sentinel.wait_for(dir / "first", Kind::created));
  // Two more rounds through the dispatcher make sure nothing else was pending.
  for (const char* name : {"second", "third"}) {
    write(dir / name);
    ASSERT_TRUE(sentinel.wait_for(dir / name, Kind::created));
  }
  EXPECT_EQ(own_calls.load(), 1);
  EXPECT_LE(other_calls.load(), 1);  // it may have run before `own` in the first batch
  EXPECT_FALSE(own);
  EXPECT_FALSE(other);
}

TEST_F(InotifyWatcherTest, DestructorWaitsForARunningCallbackAndNoneFollows) {
  std::mutex mu;
  std::condition_variable cv;
  bool in_callback = false;
  bool callback_done = false;
  std::atomic<int> calls{0};

  auto w = shared_inotify_watcher().watch(dir, false, [&](const std::vector<FileEvent>&) {
    ++calls;
    std::unique_lock lock(mu);
    if (in_callback || callback_done) return;
    in_callback = true;
    cv.notify_all();
    lock.unlock();
    std::this_thread::sleep_for(50ms);  // still running while the handle is dropped
    lock.lock();
    callback_done = true;
  });
  ASSERT_TRUE(w);

  write(dir / "a");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return in_callback; }));
  }
  w.reset();  // from the test thread, while the callback runs
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(callback_done);
  }
  int after = calls.load();
  Events sentinel;
  auto s = watch(dir, false, sentinel);
  write(dir / "b");
  ASSERT_TRUE(sentinel.wait_for(dir / "b", Kind::created));
  EXPECT_EQ(calls.load(), after);
}

TEST_F(InotifyWatcherTest, ManyWatchesIncludingSharedFoldersEachGetTheirOwnEvents) {
  constexpr int kFolders = 40;
  constexpr int kShared = 12;
  std::vector<std::unique_ptr<Events>> events;
  std::vector<std::unique_ptr<Watch>> watches;
  for (int i = 0; i < kFolders; ++i) {
    fs::create_directory(dir / std::to_string(i));
    events.push_back(std::make_unique<Events>());
    watches.push_back(watch(dir / std::to_string(i), false, *events.back()));
  }
  fs::create_directory(dir / "shared");
  std::vector<std::unique_ptr<Events>> shared_events;
  std::vector<std::unique_ptr<Watch>> shared;
  for (int i = 0; i < kShared; ++i) {
    shared_events.push_back(std::make_unique<Events>());
    shared.push_back(watch(dir / "shared", i % 2 == 0, *shared_events.back()));
  }

  for (int i = 0; i < kFolders; ++i) write(dir / std::to_string(i) / "f");
  write(dir / "shared" / "one");
  for (int i = 0; i < kFolders; ++i) {
    ASSERT_TRUE(events[i]->wait_for(dir / std::to_string(i) / "f", Kind::created)) << i;
    EXPECT_TRUE(events[i]->wait([&](const auto& evs) {
      return std::all_of(evs.begin(), evs.end(),
                         [&](const FileEvent& e) { return e.path == dir / std::to_string(i) / "f"; });
    }));
  }
  for (auto& e : shared_events) ASSERT_TRUE(e->wait_for(dir / "shared" / "one", Kind::created));

  // Dropping some watches of a shared folder leaves the others working.
  for (int i = 0; i < kShared; i += 2) shared[i].reset();
  write(dir / "shared" / "two");
  for (int i = 1; i < kShared; i += 2)
    ASSERT_TRUE(shared_events[i]->wait_for(dir / "shared" / "two", Kind::created)) << i;
  for (int i = 0; i < kShared; i += 2) EXPECT_FALSE(shared_events[i]->saw(dir / "shared" / "two")) << i;
}

std::vector<std::string> inotify_fds() {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).string() == "anon_inode:inotify") out.push_back(entry.path().filename());
  }
  return out;
}

// Kernel watches held by the inotify descriptor `fd` of this process.
int kernel_watches(const std::string& fd) {
  std::ifstream info("/proc/self/fdinfo/" + fd);
  std::string line;
  int n = 0;
  while (std::getline(info, line)) n += line.starts_with("inotify wd:");
  return n;
}

TEST_F(InotifyWatcherTest, DroppedWatchesGiveTheirKernelWatchesBack) {
  auto before = inotify_fds();
  InotifyWatcher watcher;
  auto after = inotify_fds();
  std::string fd;
  for (const auto& f : after)
    if (std::find(before.begin(), before.end(), f) == before.end()) fd = f;
  ASSERT_FALSE(fd.empty());

  fs::create_directories(dir / "a" / "b");
  write(dir / "file");
  Events events;
  auto tree = watcher.watch(dir, true, events.callback());
  auto same = watcher.watch(dir / "a", false, events.callback());  // shares the kernel watch of a
  auto file = watcher.watch(dir / "file", false, events.callback());
  ASSERT_TRUE(tree && same && file);
  EXPECT_EQ(kernel_watches(fd), 3);  // dir, a, b
  tree.reset();
  EXPECT_EQ(kernel_watches(fd), 2);  // a (still watched) and dir (the file's folder)
  same.reset();
  file.reset();
  EXPECT_EQ(kernel_watches(fd), 0);
}

TEST_F(InotifyWatcherTest, DescriptorsAreCloseOnExec) {
  Events events;
  auto w = watch(dir, false, events);
  int checked = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = fs::read_symlink(entry.path(), ec).string();
    if (ec || (target != "anon_inode:inotify" && target != "anon_inode:[eventfd]")) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    std::string value;
    while (info >> key >> value) {
      if (key != "flags:") continue;
      EXPECT_NE(std::stoul(value, nullptr, 8) & 02000000, 0u) << target;
      ++checked;
      break;
    }
  }
  EXPECT_GE(checked, 2);
}

TEST_F(InotifyWatcherTest, QueueOverflowReachesEveryWatchAndMissedFoldersAreWatched) {
  long max_queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> max_queued;
  if (max_queued <= 0 || max_queued > 70000) GTEST_SKIP() << "queue too large to overflow quickly";

  InotifyWatcher watcher;  // its own queue, so no other test's events count
  fs::create_directory(dir / "tree");
  fs::create_directory(dir / "flat");

  std::mutex mu;
  std::condition_variable cv;
  bool blocked = false;
  bool release = false;
  Events tree;
  auto tree_cb = tree.callback();
  auto t = watcher.watch(dir / "tree", true, [&](const std::vector<FileEvent>& evs) {
    {
      std::unique_lock lock(mu);
      if (!blocked) {
        blocked = true;
        cv.notify_all();
        // Hold the dispatcher while the queue fills: writing the files can take long
        // on a loaded machine, and a release before the overflow would hide it.
        cv.wait_for(lock, 5min, [&] { return release; });
      }
    }
    tree_cb(evs);
  });
  Events flat;
  auto f = watcher.watch(dir / "flat", false, flat.callback());
  ASSERT_TRUE(t && f);

  write(dir / "tree" / "start");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return blocked; }));
  }
  for (long i = 0; i < max_queued / 2 + 100; ++i) write(dir / "flat" / std::to_string(i));
  fs::create_directory(dir / "tree" / "late");  // its creation event is lost in the overflow
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();

  ASSERT_TRUE(tree.wait_for({}, Kind::overflow));
  ASSERT_TRUE(flat.wait_for({}, Kind::overflow));
  write(dir / "tree" / "late" / "f");
  ASSERT_TRUE(tree.wait_for(dir / "tree" / "late" / "f", Kind::created));
}

// What a callback keeps is trusted in place of the disk only while settled()
// holds: it must never hold while a change made before it is still on its way.
TEST_F(InotifyWatcherTest, SettledOnlyOnceEveryEarlierChangeHasReachedItsCallback) {
  InotifyWatcher watcher;
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
  std::vector<fs::path> seen;
  auto w = watcher.watch(dir, false, [&](const std::vector<FileEvent>& evs) {
    std::unique_lock lock(mu);
    if (!release) {
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    for (const FileEvent& e : evs) seen.push_back(e.path);
  });
  ASSERT_TRUE(w);
  const auto wait_settled = [&] {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!watcher.settled() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return watcher.settled();
  };
  ASSERT_TRUE(wait_settled()) << "nothing has changed yet";

  write(dir / "a");
  EXPECT_FALSE(watcher.settled()) << "the write's event is queued or being taken";
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return held; }));
  }
  EXPECT_FALSE(watcher.settled()) << "its callback has not returned";
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(wait_settled());
  {
    std::lock_guard lock(mu);
    EXPECT_NE(std::find(seen.begin(), seen.end(), dir / "a"), seen.end());
  }

  // A burst of changes: whenever settled, the last change made before the look was seen.
  for (int i = 0; i < 200; ++i) {
    const fs::path file = dir / ("b" + std::to_string(i));
    write(file);
    if (!watcher.settled()) continue;
    std::lock_guard lock(mu);
    ASSERT_NE(std::find(seen.begin(), seen.end(), file), seen.end()) << i;
  }
}

}  // namespace
}  // namespace korvane::platform
