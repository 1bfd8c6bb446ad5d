#include "workspaces/folder_browse.h"

#include <unistd.h>

#include <algorithm>

#include "app/folders.h"
#include "base/file_io.h"
#include "base/text.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// A folder may list thousands of entries (node_modules); the chooser needs no more.
constexpr std::size_t kMaxFolders = 2000;

bool within(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

std::expected<fs::path, std::string> resolved(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::unexpected(path + " no longer exists.");
  if (ec) return std::unexpected("Cannot open " + path + ": " + ec.message() + ".");
  return real;
}

}  // namespace

std::expected<ordered_json, std::string> folder_list(const std::string& path, const EnvView& env) {
  const auto home_text = env.home();
  if (!home_text) return std::unexpected(std::string("Your home folder is not known."));
  auto home = resolved(*home_text);
  if (!home) return std::unexpected(home.error());
  const std::string asked = path.empty() ? *home_text : path;
  if (asked.front() != '/') return std::unexpected("Type a full path (starting with /): " + asked);
  auto real = resolved(asked);
  if (!real) return std::unexpected(real.error());
  if (!within(*real, *home)) return std::unexpected(asked + " is outside your home folder.");
  std::error_code ec;
  if (!fs::is_directory(*real, ec)) return std::unexpected(asked + " is not a folder.");
  if (::access(real->c_str(), R_OK | X_OK) != 0) return std::unexpected("You cannot open " + asked + ".");

  std::vector<std::string> names;
  for (fs::directory_iterator it(*real, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.starts_with(".") || !it->is_directory(kind)) continue;
    names.push_back(lossy_utf8(name));
    if (names.size() == kMaxFolders) break;
  }
  if (ec) return std::unexpected("Cannot read " + asked + ": " + ec.message() + ".");
  std::sort(names.begin(), names.end());

  ordered_json out = ordered_json::object();
  out["path"] = lossy_utf8(real->string());
  out["parent"] = *real == *home ? ordered_json(nullptr) : ordered_json(lossy_utf8(real->parent_path().string()));
  out["folders"] = names;
  return out;
}

std::expected<std::string, std::string> log_text(const std::string& path, const std::vector<fs::path>& roots,
                                                 std::size_t limit) {
  auto real = resolved(path);
  if (!real) return std::unexpected(real.error());
  const bool allowed = real->extension() == ".log" && std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) {
                         std::error_code ec;
                         const fs::path root = fs::canonical(r, ec);
                         return !ec && within(*real, root);
                       });
  if (!allowed) return std::unexpected(path + " is not one of Korvane's logs.");
  auto text = read_regular_file(*real, std::size_t{64} << 20);
  if (!text) return std::unexpected("Cannot read " + path + ": " + text.error() + ".");
  if (text->size() <= limit) return lossy_utf8(*text);
  // Keep the end, from the start of a line.
  std::string_view tail(*text);
  tail.remove_prefix(text->size() - limit);
  if (auto nl = tail.find('\n'); nl != std::string_view::npos) tail.remove_prefix(nl + 1);
  return lossy_utf8(tail);
}

std::vector<fs::path> log_roots(const EnvView& env) {
  std::vector<fs::path> roots;
  if (auto data = data_dir(env)) roots.push_back(*data);
  if (auto logs = log_dir(env)) roots.push_back(*logs);
  return roots;
}

}  // namespace korvane
