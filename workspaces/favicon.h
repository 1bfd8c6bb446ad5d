#pragma once
// A sidebar project's logo from its website: the best icon the site declares (or
// its /favicon.ico) as a data: URL. Fetches go over http and https only, each
// capped in size and time; nothing is cached.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct FetchLimits {
  std::chrono::milliseconds time{8000};  // one fetch
  std::size_t max_bytes = 524'288;
  // One find_favicon: the whole search, and the declared icons fetched before
  // "/favicon.ico" (the best ones first), so a page listing hundreds of slow
  // icons costs seconds, not an hour.
  std::chrono::milliseconds total{30'000};
  std::size_t most_icons = 8;
};

// What one GET gave, whatever its status.
struct Fetched {
  std::string body;           // at most max_bytes
  std::string effective_url;  // after redirects
  std::string content_type;
  long status = 0;
  bool too_large = false;  // the body went past max_bytes and the transfer was stopped
};

// One GET following redirects within http and https; the error is libcurl's reason
// (another scheme, a time-out, a network failure, a body over the cap).
std::expected<Fetched, std::string> http_get(const std::string& url, const FetchLimits& limits = {});

struct FetchResult {
  std::string body;
  std::string effective_url;
  std::string content_type;
};
// A usable page or image: none for an address that is not http(s) or begins with
// '-', a failed transfer, a status outside 2xx or an empty body.
std::optional<FetchResult> curl_fetch(const std::string& url, const FetchLimits& limits = {});

// The image type of a body by its first bytes, else SVG by content type, URL or
// "<svg" near the start; none otherwise.
std::optional<std::string> sniff_image_mime(std::string_view body, std::string_view content_type,
                                            std::string_view effective_url);

// The value of the first `name` attribute of a tag (name in lower case); none when
// absent or when a quoted value lacks its closing quote.
std::optional<std::string> html_attr(std::string_view tag, std::string_view name);

// The href made absolute against the page's URL.
std::string resolve_href(std::string_view base, std::string_view href);

std::string base64_encode(std::string_view bytes);

// The body of fetch_favicon: the icon as a data: URL, or "No icon found at <address>.".
std::expected<std::string, std::string> find_favicon(const std::string& typed, const FetchLimits& limits = {});

}  // namespace korvane
