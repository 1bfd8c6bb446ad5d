#include "workspaces/favicon.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "base/text.h"

namespace korvane {

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 Korvane";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool web_scheme(std::string_view url) {
  const std::string lower = lower_ascii(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

struct Sink {
  std::string* body;
  std::size_t cap;
  bool over = false;
};

std::size_t write_capped(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body->size() + n > sink->cap) {
    sink->over = true;
    return 0;  // stops the transfer
  }
  sink->body->append(data, n);
  return n;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Candidate {
  int score;
  std::string href;
};

std::optional<int> parse_int32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<Candidate> icon_links(const std::string& page) {
  const std::string lower = lower_ascii(page);
  std::vector<Candidate> found;
  std::size_t pos = 0;
  while ((pos = lower.find("<link", pos)) != std::string::npos) {
    std::size_t end = lower.find('>', pos);
    if (end == std::string::npos) end = lower.size();
    const std::string_view tag = std::string_view(page).substr(pos, end - pos);
    pos = end;
    const std::string rel = lower_ascii(html_attr(tag, "rel").value_or(""));
    auto href = html_attr(tag, "href");
    if (!href || rel.find("mask-icon") != std::string::npos) continue;
    bool icon = false;
    std::size_t w = 0;
    while (w < rel.size()) {
      while (w < rel.size() && is_space(rel[w])) ++w;
      std::size_t e = w;
      while (e < rel.size() && !is_space(rel[e])) ++e;
      const std::string_view word = std::string_view(rel).substr(w, e - w);
      icon = icon || word == "icon" || word == "apple-touch-icon" || word == "apple-touch-icon-precomposed";
      w = e;
    }
    if (!icon) continue;
    int score = 16;
    if (auto sizes = html_attr(tag, "sizes")) {
      const std::string first = trim(sizes->substr(0, sizes->find_first_of("xX")));
      score = parse_int32(first).value_or(16);
    }
    if (rel.find("apple-touch-icon") != std::string::npos) {
      score += 1000;
    } else if (href->ends_with(".svg")) {
      score = 100;
    }
    found.push_back({score, std::move(*href)});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  return found;
}

std::string data_url(const std::string& type, std::string_view body) {
  return "data:" + type + ";base64," + base64_encode(body);
}

}  // namespace

std::expected<Fetched, std::string> http_get(const std::string& url, const FetchLimits& limits) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("could not start a transfer"));
  Fetched out;
  Sink sink{&out.body, limits.max_bytes};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only the web: neither the address nor any redirect may reach file://, gopher:// and the like.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.time.count()));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_capped);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(h);
  out.too_large = sink.over || code == CURLE_FILESIZE_EXCEEDED;
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    out.effective_url = trim(lossy_utf8(effective));
  }
  char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) out.content_type = trim(lossy_utf8(type));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  if (code != CURLE_OK) {
    if (out.too_large)
      return std::unexpected("the answer is larger than " + std::to_string(limits.max_bytes) + " bytes");
    return std::unexpected(std::string(curl_easy_strerror(code)));
  }
  return out;
}

std::optional<FetchResult> curl_fetch(const std::string& url, const FetchLimits& limits) {
  if (url.starts_with('-') || !web_scheme(url)) return std::nullopt;
  auto got = http_get(url, limits);
  if (!got || got->status < 200 || got->status > 299 || got->body.empty()) return std::nullopt;
  return FetchResult{std::move(got->body), std::move(got->effective_url), std::move(got->content_type)};
}

std::optional<std::string> sniff_image_mime(std::string_view body, std::string_view content_type,
                                            std::string_view effective_url) {
  if (body.empty()) return std::nullopt;
  if (body.starts_with("\x89PNG")) return "image/png";
  if (body.starts_with("\xFF\xD8")) return "image/jpeg";
  if (body.starts_with("GIF8")) return "image/gif";
  if (body.starts_with(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (body.size() >= 13 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
  if (lower_ascii(content_type).find("svg") != std::string::npos || effective_url.ends_with(".svg") ||
      lower_ascii(lossy_utf8(body.substr(0, 512))).find("<svg") != std::string::npos) {
    return "image/svg+xml";
  }
  return std::nullopt;
}

std::optional<std::string> html_attr(std::string_view tag, std::string_view name) {
  const std::string lower = lower_ascii(tag);
  std::size_t pos = 0;
  while ((pos = lower.find(name, pos)) != std::string::npos) {
    const std::size_t at = pos;
    pos += 1;
    if (at == 0 || !is_space(lower[at - 1])) continue;
    std::size_t i = at + name.size();
    while (i < tag.size() && is_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && is_space(tag[i])) ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
      const std::size_t close = tag.find(tag[i], i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(tag.substr(i + 1, close - i - 1));
    }
    std::size_t end = i;
    while (end < tag.size() && !is_space(tag[end]) && tag[end] != '>') ++end;
    return std::string(tag.substr(i, end - i));
  }
  return std::nullopt;
}

std::string resolve_href(std::string_view base, std::string_view href) {
  if (href.find("://") != std::string_view::npos || href.starts_with("data:")) return std::string(href);
  const std::size_t scheme_end = base.find("://");
  const std::size_t after_scheme = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  if (href.starts_with("//")) {
    if (scheme_end == std::string_view::npos) return std::string(href.substr(2));
    return std::string(base.substr(0, after_scheme)) + std::string(href.substr(2));
  }
  const std::size_t path_start = scheme_end == std::string_view::npos ? base.find('/') : base.find('/', after_scheme);
  if (href.starts_with('/')) {
    return std::string(base.substr(0, path_start)) + std::string(href);
  }
  const std::size_t last = base.rfind('/');
  if (last != std::string_view::npos && path_start != std::string_view::npos && last >= path_start) {
    return std::string(base.substr(0, last + 1)) + std::string(href);
  }
  return std::string(base) + "/" + std::string(href);
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> find_favicon(const std::string& typed, const FetchLimits& limits) {
  std::string address = trim(typed);
  if (address.find("://") == std::string::npos) address = "https://" + address;

  const auto deadline = std::chrono::steady_clock::now() + limits.total;
  // The limits of the next fetch: what is left of the whole search, at most one
  // fetch's own time; none when the search is out of time.
  auto next_fetch = [&]() -> std::optional<FetchLimits> {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    FetchLimits one = limits;
    one.time = std::min(limits.time, left);
    return one;
  };

  const auto page_fetch = next_fetch();
  auto page = page_fetch ? curl_fetch(address, *page_fetch) : std::nullopt;
  const std::string base = page && !page->effective_url.empty() ? page->effective_url : address;
  std::vector<Candidate> links;
  if (page) {
    if (auto type = sniff_image_mime(page->body, page->content_type, page->effective_url)) {
      return data_url(*type, page->body);
    }
    links = icon_links(lossy_utf8(page->body));
  }

  std::vector<std::string> tries;
  std::size_t declared = 0;
  for (const auto& link : links) {
    std::string url = resolve_href(base, link.href);
    if (!url.starts_with("data:") && declared++ >= limits.most_icons) continue;
    tries.push_back(std::move(url));
  }
  tries.push_back(resolve_href(base, "/favicon.ico"));
  for (const auto& url : tries) {
    if (url.starts_with("data:")) {
      // Inline icons only when they say they are images; anything else could carry a page.
      if (lower_ascii(url.substr(0, 11)) == "data:image/") return url;
      continue;
    }
    const auto fetch = next_fetch();
    if (!fetch) break;
    auto icon = curl_fetch(url, *fetch);
    if (!icon) continue;
    if (auto type = sniff_image_mime(icon->body, icon->content_type, icon->effective_url)) {
      return data_url(*type, icon->body);
    }
  }
  return std::unexpected("No icon found at " + address + ".");
}

}  // namespace korvane
