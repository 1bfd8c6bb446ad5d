#include "app/shell/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fake/fake_platform.h"

namespace korvane {
namespace {

std::string captured(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[512];
  while (auto n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

TEST(ShotDelay, DefaultsAndFractions) {
  using std::chrono::milliseconds;
  EXPECT_EQ(shot_delay(std::nullopt), milliseconds(5000));
  EXPECT_EQ(shot_delay("letters"), milliseconds(5000));
  EXPECT_EQ(shot_delay("0.5"), milliseconds(500));
  EXPECT_EQ(shot_delay("2"), milliseconds(2000));
  EXPECT_EQ(shot_delay("-1"), milliseconds(5000));
  EXPECT_EQ(shot_delay("inf"), milliseconds(5000));
  EXPECT_EQ(shot_delay("1e12"), milliseconds(5000));
}

struct Shot : ::testing::Test {
  void SetUp() override {
    app.platform = fake.platform();
    err = std::tmpfile();
    exit.exit = [this](int c) { code = c; };
    exit.err = err;
  }
  void TearDown() override { std::fclose(err); }
  platform::FakePlatform fake;
  App app;
  std::FILE* err = nullptr;
  ShotExit exit;
  std::optional<int> code;
};

TEST_F(Shot, WritesThePngAndEndsWithZero) {
  platform::WindowOptions o;
  o.label = "main";
  ASSERT_TRUE(fake.windows.create(o));
  fake.windows.set_snapshot_result(std::string("\x89PNG\r\n\x1a\nrest"));
  const std::string path = "/tmp/korvane-shot-test.png";
  take_screenshot(app, path, std::chrono::milliseconds(0), exit);
  while (!code && fake.loop.run_pending() > 0) {
  }
  ASSERT_EQ(code, 0);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, std::string("\x89PNG\r\n\x1a\nrest"));
  EXPECT_EQ(captured(err), "");
  std::filesystem::remove(path);
}

TEST_F(Shot, FailuresAreOneLineAndStatusOne) {
  take_screenshot(app, "/tmp/x.png", std::chrono::milliseconds(0), exit);
  fake.loop.run_pending();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(captured(err), "shot: no main window\n");

  std::FILE* err2 = std::tmpfile();
  ShotExit e2{[this](int c) { code = c; }, err2};
  code.reset();
  snapshot_done("/nonexistent-folder/shot.png", std::string("png"), e2);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(captured(err2), "shot: /nonexistent-folder/shot.png: No such file or directory (os error 2)\n");
  std::fclose(err2);

  std::FILE* err3 = std::tmpfile();
  ShotExit e3{[this](int c) { code = c; }, err3};
  snapshot_done("/tmp/x.png", std::unexpected(std::string("failed")), e3);
  EXPECT_EQ(captured(err3), "shot: no image\n");
  std::fclose(err3);
}

}  // namespace
}  // namespace korvane
