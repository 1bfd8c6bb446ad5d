#include "config/page_assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <stdexcept>

namespace korvane {

AssetTable::AssetTable(std::vector<AssetEntry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
}

AssetTable AssetTable::from_files(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> owned;
  owned.reserve(files.size() * 2);
  for (const auto& [path, raw] : files) {
    std::string packed(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
    size_t size = packed.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const uint8_t*>(raw.data()), &size,
                               reinterpret_cast<uint8_t*>(packed.data()))) {
      throw std::runtime_error("brotli compression failed");
    }
    packed.resize(size);
    owned.push_back(path);
    owned.push_back(std::move(packed));
  }
  std::vector<AssetEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    entries.push_back({owned[2 * i], owned[2 * i + 1], files[i].second.size()});
  }
  // The views point into `owned`'s heap buffers, which survive the move below.
  AssetTable table(std::move(entries));
  table.owned_ = std::move(owned);
  return table;
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> AssetTable::decompress(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  size_t size = out.size();
  auto rc = BrotliDecoderDecompress(entry.packed.size(), reinterpret_cast<const uint8_t*>(entry.packed.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
  return out;
}

std::string asset_content_type(std::string_view path, std::string_view bytes) {
  auto ext_is = [&](std::string_view ext) { return path.ends_with(ext); };
  if (ext_is(".html")) return "text/html; charset=utf-8";
  if (ext_is(".js") || ext_is(".mjs")) return "text/javascript; charset=utf-8";
  if (ext_is(".css")) return "text/css; charset=utf-8";
  if (ext_is(".json") || ext_is(".map")) return "application/json";
  if (ext_is(".svg")) return "image/svg+xml";
  // Fonts and images: by content, as a browser would sniff them.
  auto starts = [&](std::string_view magic) { return bytes.starts_with(magic); };
  if (starts("wOF2")) return "font/woff2";
  if (starts("wOFF")) return "font/woff";
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF8")) return "image/gif";
  if (bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  if (starts(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (starts(std::string_view("\0\1\0\0", 4)) || starts("OTTO")) return "font/ttf";
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view p = request_path;
  if (p.starts_with('/')) p.remove_prefix(1);
  std::string key = "/" + std::string(p.empty() ? std::string_view("index.html") : p);
  const AssetEntry* entry = table.find(key);
  if (!entry) entry = table.find(key + ".html");
  if (!entry) entry = table.find(key + (key.ends_with('/') ? "index.html" : "/index.html"));
  if (!entry) entry = table.find("/index.html");
  if (!entry) return std::nullopt;
  auto body = AssetTable::decompress(*entry);
  if (!body) return std::nullopt;
  ServedAsset out;
  out.path = std::string(entry->path);
  out.content_type = asset_content_type(entry->path, *body);
  out.body = std::move(*body);
  return out;
}

}  // namespace korvane
