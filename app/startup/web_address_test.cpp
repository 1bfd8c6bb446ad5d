#include "app/startup/web_address.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/test_support.h"

namespace korvane {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

TEST(WebAddress, KeptOnlyWhenAskedAndReadBackPrivately) {
  TempDir home;
  const auto off = EnvView::fixed({{"HOME", home.path().string()}});
  EXPECT_FALSE(kept_web_address_file(off));
  const auto on = EnvView::fixed({{"HOME", home.path().string()}, {"KORVANE_WEB_STABLE", "1"}});
  auto file = kept_web_address_file(on);
  ASSERT_TRUE(file);

  const WebAddress a{43117, std::string(64, 'a')};
  ASSERT_TRUE(save_web_address(*file, a));
  struct stat st {};
  ASSERT_EQ(::stat(file->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = load_web_address(*file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->port, a.port);
  EXPECT_EQ(back->token, a.token);
}

TEST(WebAddress, DamagedFilesGiveNoAddress) {
  TempDir dir;
  const auto good = std::string(64, 'f');
  for (const std::string& text : std::vector<std::string>{
           "", "[]", "{\"port\":0,\"token\":\"" + good + "\"}", "{\"port\":70000,\"token\":\"" + good + "\"}",
           "{\"port\":80,\"token\":\"short\"}", "{\"port\":\"80\",\"token\":\"" + good + "\"}"}) {
    write_file(dir / "a.json", text);
    EXPECT_FALSE(load_web_address(dir / "a.json")) << text;
  }
  EXPECT_FALSE(load_web_address(dir / "missing.json"));
}

}  // namespace
}  // namespace korvane
