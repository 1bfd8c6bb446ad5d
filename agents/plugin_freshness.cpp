#include "agents/plugin_freshness.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/folders.h"
#include "base/json.h"
#include "base/json_access.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> folder_marketplace_plugin(const json& source) {
  const std::string* path = string_member(source, "path");
  if (!path) return std::nullopt;
  auto marketplace = read_json_file(fs::path(*path) / ".claude-plugin" / "marketplace.json");
  if (!marketplace || !marketplace->is_object()) return std::nullopt;
  auto plugins = marketplace->find("plugins");
  if (plugins == marketplace->end() || !plugins->is_array()) return std::nullopt;
  for (const auto& entry : *plugins) {
    if (member_or_empty(entry, "name") != "korvane") continue;
    const std::string* relative = string_member(entry, "source");
    if (!relative) return std::nullopt;
    return fs::path(*path) / *relative;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> plugin_folder(const fs::path& claude) {
  const fs::path plugins = claude / "plugins";
  if (auto known = read_json_file(plugins / "known_marketplaces.json"); known && known->is_object()) {
    auto market = known->find("korvane");
    if (market != known->end() && market->is_object() && market->contains("source")) {
      const json& source = (*market)["source"];
      if (member_or_empty(source, "source") == "directory") return folder_marketplace_plugin(source);
    }
  }
  auto installed = read_json_file(plugins / "installed_plugins.json");
  if (!installed || !installed->is_object()) return std::nullopt;
  auto all = installed->find("plugins");
  if (all == installed->end() || !all->is_object()) return std::nullopt;
  auto entry = all->find("korvane@korvane");
  if (entry == all->end()) return std::nullopt;
  const json* record = &*entry;
  if (record->is_array()) {
    if (record->empty()) return std::nullopt;
    record = &(*record)[0];
  }
  const std::string* path = string_member(*record, "installPath");
  if (!path) return std::nullopt;
  return fs::path(*path);
}

std::optional<std::uint64_t> plugin_changed_at(const fs::path& claude) {
  auto folder = plugin_folder(claude);
  if (!folder) return std::nullopt;
  std::vector<fs::path> stack = {*folder / "hooks", *folder / ".claude-plugin"};
  std::optional<std::uint64_t> newest;
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(it->path());
        continue;
      }
      if (st.st_mtim.tv_sec < 0) continue;
      const auto ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
      newest = std::max(newest.value_or(0), ms);
    }
  }
  return newest;
}

}  // namespace korvane
