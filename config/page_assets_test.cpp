#include "config/page_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/app_config.h"

namespace korvane {
namespace {

const std::string kEntry = "<!doctype html><div id=\"root\"></div>";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\x01');
const std::string kFont = std::string("wOF2") + std::string(100, '\0');

AssetTable sample() {
  return AssetTable::from_files({{"/index.html", kEntry},
                                 {"/assets/index-ab12.js", "console.log(1)"},
                                 {"/assets/index-cd34.css", "body{}"},
                                 {"/assets/outfit-latin.woff2", kFont},
                                 {"/icon.png", kPng},
                                 {"/docs.html", "<p>docs</p>"},
                                 {"/guide/index.html", "<p>guide</p>"}});
}

TEST(PageAssets, ResolvesPathsWithTheirFallbacks) {
  const auto table = sample();
  struct Case {
    std::string request, path, type;
  } cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/agents/some/route", "/index.html", "text/html; charset=utf-8"},
      {"/assets/missing.js", "/index.html", "text/html; charset=utf-8"},
      {"/assets/index-ab12.js", "/assets/index-ab12.js", "text/javascript; charset=utf-8"},
      {"/assets/index-cd34.css", "/assets/index-cd34.css", "text/css; charset=utf-8"},
      {"/assets/outfit-latin.woff2", "/assets/outfit-latin.woff2", "font/woff2"},
      {"/icon.png", "/icon.png", "image/png"},
      {"/docs", "/docs.html", "text/html; charset=utf-8"},
      {"/guide", "/guide/index.html", "text/html; charset=utf-8"},
      {"/guide/", "/guide/index.html", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.path) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
  EXPECT_EQ(serve_asset(table, "/icon.png")->body, kPng);
  EXPECT_EQ(serve_asset(table, "/nowhere")->body, kEntry);
}

TEST(PageAssets, DamagedStreamIsNotServed) {
  std::string junk = "not brotli at all";
  AssetTable table({{"/index.html", junk, 100}});
  EXPECT_FALSE(serve_asset(table, "/"));
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The table linked into the program holds the page's build byte for byte.
TEST(EmbeddedAssets, MatchTheBuiltPage) {
  const std::filesystem::path dir = KORVANE_PAGE_DIR;
  const auto& table = embedded_assets();
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + std::filesystem::relative(e.path(), dir).generic_string();
    auto served = serve_asset(table, key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(served->path, key);
    EXPECT_TRUE(served->body == read_file(e.path())) << key;
  }
  EXPECT_EQ(table.entries().size(), files);
  EXPECT_EQ(serve_asset(table, "/icon.png")->content_type, "image/png");
  for (const auto& entry : table.entries()) {
    if (entry.path.ends_with(".woff2")) {
      EXPECT_EQ(serve_asset(table, entry.path)->content_type, "font/woff2") << entry.path;
    }
  }
}

// The page's own meta policy and the one the hosts send are the same text, so
// neither host can serve the page with a weaker policy than it carries.
TEST(EmbeddedAssets, EntryPageCarriesThePolicy) {
  const auto ctx = build_context(embedded_assets());
  auto page = serve_asset(embedded_assets(), "/");
  ASSERT_TRUE(page);
  const std::string meta =
      "http-equiv=\"Content-Security-Policy\" content=\"" + ctx.security.content_security_policy + "\"";
  EXPECT_NE(page->body.find(meta), std::string::npos) << page->body;
  EXPECT_EQ(page->body.find("<script>"), std::string::npos) << "no inline script";
  EXPECT_NE(page->body.find("href=\"/icon.png\""), std::string::npos);
}

}  // namespace
}  // namespace korvane
