#include "platform/host/gio_desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace korvane::platform {
namespace {

// Failures come back as failures: nothing to open is never a success, and a
// leading "-" is part of a file name, not an option.
TEST(GioOpener, ReportsFailures) {
  GioOpener opener;
  auto missing = opener.open_path("/nonexistent/korvane-test-file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(opener.reveal("/nonexistent/korvane-test-file"));
  EXPECT_FALSE(opener.open_path("-rf"));
  EXPECT_FALSE(opener.open_url(""));
  EXPECT_FALSE(opener.open_terminal("/nonexistent/korvane-test-folder"));
}

// The default application is picked from the bytes the caller read from the
// file it checked; the path itself is never opened here. A FIFO in its place
// (swapped in after the check) holds nothing: the application gets the path.
TEST(GioOpener, OpensAFileByItsCheckedContentWithoutOpeningThePath) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/korvane-open-XXXXXX";
  const fs::path top = mkdtemp(tmpl);
  // An application of our own as the default for text: it writes down what it was given.
  fs::create_directories(top / "data/applications");
  fs::create_directories(top / "config");
  const fs::path log = top / "opened.log";
  const fs::path viewer = top / "viewer";
  std::ofstream(viewer) << "#!/bin/sh\necho \"$1\" >> " << log.string() << "\n";
  fs::permissions(viewer, fs::perms::owner_all);
  std::ofstream(top / "data/applications/korvane-test-viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=text/plain;\nExec=" << viewer.string() << " %f\n";
  std::ofstream(top / "config/mimeapps.list") << "[Default Applications]\ntext/plain=korvane-test-viewer.desktop\n";
  // Read once, at the first question about applications in this process.
  setenv("XDG_DATA_HOME", (top / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (top / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (top / "config").c_str(), 1);
  const fs::path fifo = top / "notes.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  GioOpener opener;
  auto answered = std::make_shared<std::promise<Result<void>>>();
  auto answer = answered->get_future();
  // On a thread of its own: an opener that opened the FIFO would never come back.
  std::thread([&opener, fifo, answered] {
    opener.open_file_async(fifo, "plain words\n", [answered](Result<void> r) { answered->set_value(std::move(r)); });
  }).detach();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the opener waits on the FIFO";
  auto result = answer.get();
  ASSERT_TRUE(result) << result.error();
  std::string opened;
  for (int i = 0; i < 300 && opened.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(log);
    std::getline(in, opened);
  }
  EXPECT_EQ(opened, fifo.string());
  fs::remove_all(top);
}

TEST(GioOpener, FileUris) {
  EXPECT_EQ(file_uri("/tmp/a b"), "file:///tmp/a%20b");
  EXPECT_EQ(file_uri("/tmp/-x"), "file:///tmp/-x");
}

}  // namespace
}  // namespace korvane::platform
