#pragma once
// The embedded page: every file of the page's build, Brotli-compressed into the
// program at build time, served to the web views of both hosts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

struct AssetEntry {
  std::string_view path;    // from the page root, beginning with "/"
  std::string_view packed;  // one Brotli stream
  std::size_t size = 0;     // uncompressed size
};

class AssetTable {
 public:
  // Entries kept sorted by path for lookup.
  explicit AssetTable(std::vector<AssetEntry> entries);
  // A table compressing the given files now (tests and tools); the table owns the bytes.
  static AssetTable from_files(const std::vector<std::pair<std::string, std::string>>& files);

  const AssetEntry* find(std::string_view path) const;
  const std::vector<AssetEntry>& entries() const { return entries_; }
  // The file's bytes, decompressed; none when the stream is damaged.
  static std::optional<std::string> decompress(const AssetEntry& entry);

 private:
  std::vector<AssetEntry> entries_;
  std::vector<std::string> owned_;
};

// The table built into the program from the page's build.
const AssetTable& embedded_assets();

struct ServedAsset {
  std::string path;          // the entry that answered, e.g. "/index.html"
  std::string content_type;  // "text/html; charset=utf-8", "text/javascript", ...
  std::string body;          // decompressed bytes
};

// Resolves a request path (no query, already percent-decoded): the leading "/" is
// dropped; the empty path is "index.html"; a path not in the table is tried with
// ".html" and then "/index.html" appended; anything else gets the entry page, so
// every page route loads the page. None only when the table has no entry page.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// The type of a served file: by extension for HTML, scripts, stylesheets, JSON,
// SVG and source maps; by its first bytes for fonts and images.
std::string asset_content_type(std::string_view path, std::string_view bytes);

}  // namespace korvane
