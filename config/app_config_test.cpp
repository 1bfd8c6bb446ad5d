#include "config/app_config.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(AppConfig, MainWindowDefinition) {
  AssetTable none({});
  const auto ctx = build_context(none);
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto* main = ctx.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->create);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Korvane");
  EXPECT_EQ(main->width, 1360);
  EXPECT_EQ(main->height, 860);
  EXPECT_EQ(main->min_width, 980);
  EXPECT_EQ(main->min_height, 600);
  EXPECT_FALSE(main->maximized);
  EXPECT_EQ(ctx.window("browser"), nullptr);
  EXPECT_EQ(ctx.identity.version, "0.1.14");
  EXPECT_EQ(ctx.identity.identifier, "com.korvane.desktop");
  EXPECT_EQ(ctx.assets, &none);
}

TEST(AppConfig, StrictPolicy) {
  AssetTable none({});
  const auto csp = build_context(none).security.content_security_policy;
  for (const char* part : {"script-src 'self';", "object-src 'none'", "base-uri 'none'"}) {
    EXPECT_NE(csp.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

}  // namespace
}  // namespace korvane
