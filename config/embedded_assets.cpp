// The asset table over the blob that the build links into the program
// (page_assets_blob.S) and the index embed_assets wrote beside it.
#include <cstddef>

#include "config/page_assets.h"

extern "C" const char korvane_page_blob[];
extern "C" const char korvane_page_blob_end[];

namespace korvane {
namespace {

struct IndexRow {
  const char* path;
  std::size_t offset;
  std::size_t packed;
  std::size_t size;
};

constexpr IndexRow kIndex[] = {
#include "page_assets_index.inc"
};

}  // namespace

const AssetTable& embedded_assets() {
  static const AssetTable table = [] {
    std::vector<AssetEntry> entries;
    for (const auto& row : kIndex) {
      entries.push_back({row.path, std::string_view(korvane_page_blob + row.offset, row.packed), row.size});
    }
    return AssetTable(std::move(entries));
  }();
  return table;
}

}  // namespace korvane
