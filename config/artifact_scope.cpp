#include "config/artifact_scope.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace korvane {
namespace {

std::expected<std::string, int> real_path(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::unexpected(errno);
  return std::string(buf);
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_artifact(const std::filesystem::path& artifacts_root,
                                                                   std::string_view requested) {
  if (requested.empty() || requested.front() != '/' || requested.find('\0') != std::string_view::npos) {
    return std::unexpected("forbidden");
  }
  auto root = real_path(artifacts_root.string());
  if (!root) return std::unexpected("not found");
  auto file = real_path(std::string(requested));
  if (!file) return std::unexpected(file.error() == EACCES ? "forbidden" : "not found");
  const std::string prefix = *root + "/";
  if (!file->starts_with(prefix) || file->size() == prefix.size()) return std::unexpected("forbidden");
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected("not found");
  return std::filesystem::path(*file);
}

std::expected<std::string, std::string> percent_decode_path(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::unexpected("bad escape");
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::unexpected("bad escape");
    out += c;
    i += 2;
  }
  return out;
}

std::string_view artifact_content_policy(std::string_view content_type) {
  static constexpr std::string_view kHtml =
      "sandbox allow-scripts; default-src 'none'; "
      "script-src 'unsafe-inline' https://cdn.jsdelivr.net https://unpkg.com https://cdnjs.cloudflare.com; "
      "style-src 'unsafe-inline' https://fonts.googleapis.com https://cdn.jsdelivr.net https://cdnjs.cloudflare.com; "
      "img-src data: blob: https:; font-src data: https:; media-src data: blob:; connect-src 'none'; "
      "form-action 'none'; base-uri 'none'";
  static constexpr std::string_view kOther = "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'";
  return content_type.starts_with("text/html") ? kHtml : kOther;
}

}  // namespace korvane
