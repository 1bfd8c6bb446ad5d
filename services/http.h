#pragma once
// Plain HTTP(S) requests over libcurl for the product services: the update
// manifest and archive, and the usage ping. Every request names the schemes it
// accepts; redirects are held to the same schemes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace korvane {

struct HttpOptions {
  std::string schemes = "https";  // comma-separated, as curl's protocol lists
  std::chrono::milliseconds time_limit{60'000};
  std::uint64_t max_bytes = 1 << 20;  // a longer answer fails
  std::string user_agent = "Korvane";
};

// GET `url`; the body on a 2xx answer, else a sentence naming the fault.
std::expected<std::string, std::string> http_get(const std::string& url, const HttpOptions& options);
// GET `url` into a new file at `to` (created exclusively, mode 0600).
std::expected<void, std::string> http_download(const std::string& url, const std::filesystem::path& to,
                                               const HttpOptions& options);
// HEAD `url`: whether it answers 2xx within the time limit, else a sentence naming the fault.
std::expected<void, std::string> http_head(const std::string& url, const HttpOptions& options);
// POST `body` as application/json; fails on transport errors and non-2xx answers.
std::expected<void, std::string> http_post_json(const std::string& url, const std::string& body,
                                                const HttpOptions& options);

// The scheme of `url` in lower case ("https"), or "" when it has none.
std::string url_scheme(const std::string& url);

}  // namespace korvane
