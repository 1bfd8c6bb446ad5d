#include "app/shell/open_links.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <memory>

#include "app/shell/app_menu.h"
#include "app/shell/shell_services.h"

namespace korvane {

namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string take(char* text) {
  std::string out = text != nullptr ? text : "";
  curl_free(text);
  return out;
}

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::expected<std::string, std::string> browser_url(std::string_view raw) {
  const std::string not_url = "not a URL";
  // Leading and trailing controls and blanks are dropped, tabs and line breaks
  // inside are ignored, as browsers parse addresses.
  std::size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string text;
  for (char c : raw.substr(begin, end - begin)) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }

  std::size_t colon = 0;
  while (colon < text.size() && is_scheme_char(text[colon], colon == 0)) ++colon;
  if (colon == 0 || colon >= text.size() || text[colon] != ':') return std::unexpected(not_url);
  const std::string scheme = lower_ascii(text.substr(0, colon));
  std::string rest = text.substr(colon + 1);
  const bool special = scheme == "https" || scheme == "http" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
  if (special) {
    // "https:x", "https:///x" and "https:\\x" all name the host x.
    std::size_t slashes = 0;
    while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
    rest = "//" + rest.substr(slashes);
    std::size_t host_end = rest.find_first_of("/\\?#", 2);
    if (host_end == std::string::npos) host_end = rest.size();
    std::string authority = rest.substr(2, host_end - 2);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    if (authority.empty() || authority.front() == ':') return std::unexpected(not_url);
  }
  if (scheme != "https") return std::unexpected(std::string("only https links"));

  CurlUrl url(curl_url(), curl_url_cleanup);
  if (!url) return std::unexpected(not_url);
  const std::string address = "https:" + rest;
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return std::unexpected(not_url);
  }
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::unexpected(not_url);
  const std::string lower_host = lower_ascii(take(host));
  if (lower_host.empty() || curl_url_set(url.get(), CURLUPART_HOST, lower_host.c_str(), 0) != CURLUE_OK) {
    return std::unexpected(not_url);
  }
  char* out = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &out, CURLU_NO_DEFAULT_PORT) != CURLUE_OK) {
    return std::unexpected(not_url);
  }
  return take(out);
}

void reveal_path(App& app, const std::string& path, std::function<void(std::expected<void, std::string>)> done) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return done(std::unexpected(path + " no longer exists."));
  app.platform.opener->reveal_async(path, std::move(done));
}

std::expected<void, std::string> open_in_terminal(App& app, const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(folder + " no longer exists.");
  if (app.platform.opener == nullptr) return std::unexpected(std::string("no terminal on this host"));
  return app.platform.opener->open_terminal(folder);
}

std::expected<void, std::string> browser_open(App& app, const std::string& text) {
  auto url = browser_url(text);
  if (!url) return std::unexpected(url.error());
  auto* windows = app.platform.windows;
  if (windows->exists(kBrowserLabel)) {
    if (auto moved = windows->navigate(kBrowserLabel, *url); !moved) return std::unexpected(moved.error());
    (void)windows->show(kBrowserLabel);
    (void)windows->focus(kBrowserLabel);
    return {};
  }
  platform::WindowOptions options;
  options.label = kBrowserLabel;
  options.app_page = false;
  options.url = *url;
  options.title = kBrowserTitle;
  options.width = kBrowserWidth;
  options.height = kBrowserHeight;
  options.min_width = kBrowserMinWidth;
  options.min_height = kBrowserMinHeight;
  return windows->create(options);
}

std::string vscode_plugin_install_link() {
  return "vscode://anthropic.claude-code/install-plugin?plugin=korvane&marketplace=Korvane%2Fkorvane";
}

// Only VS Code opens its own links: a failure here means it is not installed
// (or not registered for them), which the user is told in those words.
std::expected<void, std::string> open_vscode_plugin_install(App& app) {
  if (app.platform.opener->open_url(vscode_plugin_install_link())) return {};
  return std::unexpected(
      std::string("VS Code does not seem to be installed: nothing here opens its links. In a VS Code session, "
                  "/plugin install korvane@korvane installs the plugin too."));
}

}  // namespace korvane
