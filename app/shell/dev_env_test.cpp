#include "app/shell/dev_env.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(DevEnv, PreviewOnlySwitchesNeedPreview) {
  auto plain = dev_env(EnvView::fixed({{"KORVANE_RAIL", "1"}, {"KORVANE_VIEW", "costs"}, {"KORVANE_SELECT", "s1"}}));
  EXPECT_EQ(plain.dump(),
            R"({"preview":false,"select":"s1","tab":null,"debugMenu":null,"view":null,"rail":false,)"
            R"("inspectorHidden":false,"attach":false,"probe":false,"tip":null,"shot":false,"sort":null})");
  auto preview = dev_env(EnvView::fixed({{"KORVANE_PREVIEW", ""},
                                         {"KORVANE_RAIL", ""},
                                         {"KORVANE_VIEW", "float:view-costs"},
                                         {"KORVANE_SHOT", "/tmp/x.png"},
                                         {"KORVANE_TIP", "bad\xff"}}));
  EXPECT_EQ(preview["preview"], true);
  EXPECT_EQ(preview["rail"], true);
  EXPECT_EQ(preview["view"], "float:view-costs");
  EXPECT_EQ(preview["shot"], true);
  EXPECT_EQ(preview["tip"], nullptr);
}

TEST(FrontendLog, OneLinePerMessage) {
  EXPECT_EQ(frontend_log_line("trace", "x"), "[webview trace] x\n");
  EXPECT_EQ(frontend_log_line("error", "boom\n  at f\r\n[webview error] forged"),
            "[webview error] boom\\n  at f\\r\\n[webview error] forged\n");
  EXPECT_EQ(frontend_log_line("a\nb", "c\\n"), "[webview a\\nb] c\\\\n\n");
  // A long message is cut at a character's start and says so.
  const std::string long_message = "\xC3\xA9" + std::string(65534, 'x') + "\xC3\xA9tail";
  EXPECT_EQ(frontend_log_line("info", long_message),
            "[webview info] \xC3\xA9" + std::string(65534, 'x') + " [cut: 65536 of 65542 bytes]\n");
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* mem = open_memstream(&buf, &size);
  frontend_log("trace", "x", mem);
  std::fclose(mem);
  EXPECT_EQ(std::string(buf, size), "[webview trace] x\n");
  free(buf);
}

}  // namespace
}  // namespace korvane
