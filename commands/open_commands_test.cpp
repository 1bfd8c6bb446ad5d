#include "app/shell/open_links.h"
#include "commands/small_commands_fixture.h"

namespace korvane {
namespace {

using testing::SmallCommands;
using testing::write_file;

TEST(BrowserUrl, NormalFormOrRefusal) {
  const std::pair<const char*, const char*> accepted[] = {
      {"https://claude.ai/new", "https://claude.ai/new"},
      {"HTTPS://Claude.AI:443/a/../b?x=1#f", "https://claude.ai/b?x=1#f"},
      {"  https://claude.ai  ", "https://claude.ai/"},
      {"https:claude.ai/chat", "https://claude.ai/chat"},
      {"https://claude.ai:8443/x", "https://claude.ai:8443/x"},
      {"https://example.com/a b", "https://example.com/a%20b"},
  };
  for (const auto& [in, out] : accepted) {
    auto url = browser_url(in);
    ASSERT_TRUE(url) << in << ": " << url.error();
    EXPECT_EQ(*url, out) << in;
  }
  const std::pair<const char*, const char*> refused[] = {
      {"claude.ai", "not a URL"},
      {"", "not a URL"},
      {"https://", "not a URL"},
      {"://x", "not a URL"},
      {"http://claude.ai", "only https links"},
      {"file:///etc/passwd", "only https links"},
      {"data:text/html,x", "only https links"},
      {"javascript:alert(1)", "only https links"},
      {"http://", "not a URL"},
  };
  for (const auto& [in, error] : refused) EXPECT_EQ(browser_url(in).error(), error) << in;
}

TEST_F(SmallCommands, BrowserWindowIsCreatedOnceAndReused) {
  EXPECT_EQ(*call("browser_open", {{"url", "https://Claude.AI/chat/1"}}), json());
  auto window = fake.windows.window("browser");
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->options.app_page);  // remote content: no bridge
  EXPECT_EQ(window->options.url, "https://claude.ai/chat/1");
  EXPECT_EQ(window->options.title, "Korvane \u00B7 claude.ai");
  EXPECT_EQ(window->options.width, 1180);
  EXPECT_EQ(window->options.height, 820);
  EXPECT_EQ(window->options.min_width, 640);
  EXPECT_EQ(window->options.min_height, 480);

  EXPECT_EQ(*call("browser_open", {{"url", "https://claude.ai/chat/2"}}), json());
  EXPECT_EQ(fake.windows.labels().size(), 1u);
  EXPECT_EQ(fake.windows.window("browser")->url, "https://claude.ai/chat/2");
  EXPECT_TRUE(fake.windows.calls.called("focus browser"));

  fake.windows.user_close("browser");
  EXPECT_EQ(*call("browser_open", {{"url", "https://claude.ai/chat/3"}}), json());
  EXPECT_EQ(fake.windows.window("browser")->options.width, 1180);

  EXPECT_EQ(call("browser_open", {{"url", "http://claude.ai"}}).error(), "only https links");
  fake.windows.calls.fail("navigate", "navigation failed");
  EXPECT_EQ(call("browser_open", {{"url", "https://claude.ai"}}).error(), "navigation failed");
}

TEST_F(SmallCommands, RevealTerminalAndCopy) {
  const auto file = dir.path() / "log.txt";
  EXPECT_EQ(call("reveal_path", {{"path", file.string()}}).error(), file.string() + " no longer exists.");
  EXPECT_TRUE(fake.opener.calls.calls().empty());
  write_file(file, "x");
  EXPECT_EQ(*call("reveal_path", {{"path", file.string()}}), json());
  EXPECT_TRUE(fake.opener.calls.called("reveal_async " + file.string()));

  EXPECT_EQ(call("open_in_terminal", {{"cwd", "/no/such/folder"}}).error(), "/no/such/folder no longer exists.");
  EXPECT_FALSE(fake.opener.calls.called("open_terminal /no/such/folder"));
  EXPECT_EQ(*call("open_in_terminal", {{"cwd", dir.path().string()}}), json());
  EXPECT_TRUE(fake.opener.calls.called("open_terminal " + dir.path().string()));

  EXPECT_EQ(*call("copy_text", {{"text", "héllo"}}), json());
  EXPECT_EQ(fake.clipboard.text(), "héllo");
}

TEST_F(SmallCommands, OpenIssue) {
  EXPECT_EQ(*call("open_issue", {{"kind", "bug"}}), json());
  const auto calls = fake.opener.calls.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("/issues/new?template=bug.yml&version="), std::string::npos) << calls[0];
  EXPECT_EQ(call("open_issue", {{"kind", "Bug"}}).error(), "unknown issue kind Bug");
}

}  // namespace
}  // namespace korvane
