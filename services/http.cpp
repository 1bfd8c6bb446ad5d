#include "services/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "base/file_io.h"
#include "base/os_error.h"

namespace korvane {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  std::string* text = nullptr;  // either a string...
  int fd = -1;                  // ...or a file
  bool write_failed = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  sink->received += n;
  if (sink->received > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  if (sink->text) {
    sink->text->append(data, n);
  } else if (!write_all(sink->fd, std::string_view(data, n))) {
    sink->write_failed = true;
    return 0;
  }
  return n;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

std::expected<void, std::string> perform(const std::string& url, const HttpOptions& options, Sink& sink,
                                         const std::string* post_body, bool head = false) {
  const std::string scheme = url_scheme(url);
  std::string allowed = "," + options.schemes + ",";
  if (scheme.empty() || allowed.find("," + scheme + ",") == std::string::npos) {
    return std::unexpected("the address " + url + " does not use " + options.schemes);
  }
  global_init();
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return std::unexpected(std::string("the network library could not be set up"));
  CURL* c = easy.get();
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.schemes.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, options.schemes.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
  if (head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_slist* headers = nullptr;
  if (post_body) {
    headers = curl_slist_append(headers, "content-type: application/json");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  }
  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(url + " answered more than " + std::to_string(options.max_bytes) + " bytes");
  }
  if (sink.write_failed) return std::unexpected("the download could not be written: " + os_error_text(errno));
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (error[0] != '\0') text += std::string(" (") + error + ")";
    return std::unexpected(text);
  }
  if (status < 200 || status > 299) {
    return std::unexpected(url + " answered with HTTP status " + std::to_string(status));
  }
  return {};
}

}  // namespace

std::string url_scheme(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = url.substr(0, colon);
  for (char& ch : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return {};
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return scheme;
}

std::expected<std::string, std::string> http_get(const std::string& url, const HttpOptions& options) {
  std::string body;
  Sink sink;
  sink.max_bytes = options.max_bytes;
  sink.text = &body;
  if (auto ok = perform(url, options, sink, nullptr); !ok) return std::unexpected(ok.error());
  return body;
}

std::expected<void, std::string> http_download(const std::string& url, const std::filesystem::path& to,
                                               const HttpOptions& options) {
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("the download could not be written: " + os_error_text(errno));
  Sink sink;
  sink.max_bytes = options.max_bytes;
  sink.fd = fd;
  auto ok = perform(url, options, sink, nullptr);
  if (::close(fd) != 0 && ok) return std::unexpected("the download could not be written: " + os_error_text(errno));
  return ok;
}

std::expected<void, std::string> http_head(const std::string& url, const HttpOptions& options) {
  std::string ignored;
  Sink sink;
  sink.max_bytes = options.max_bytes;
  sink.text = &ignored;
  return perform(url, options, sink, nullptr, true);
}

std::expected<void, std::string> http_post_json(const std::string& url, const std::string& body,
                                                const HttpOptions& options) {
  std::string ignored;
  Sink sink;
  sink.max_bytes = options.max_bytes;
  sink.text = &ignored;
  return perform(url, options, sink, &body);
}

}  // namespace korvane
