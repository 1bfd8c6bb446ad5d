#include "services/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <deque>
#include <memory>
#include <vector>

namespace korvane {

namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

bool has_dot_dot(const fs::path& p) {
  for (const auto& part : p) {
    if (part == "..") return true;
  }
  return false;
}

// Far above any build: an archive that unpacks to more is refused, not let fill the disk.
constexpr la_int64_t kMaxUnpacked = 4ll << 30;

std::string lib_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

// Resolves the link `link` (relative to `root`) through the links of the tree
// under `root`, as the system would: false when a step goes above `root` or a
// target is absolute. A loop of links never leaves, whatever its length.
bool resolves_inside(const fs::path& root, const fs::path& link) {
  std::vector<std::string> at;  // the folder reached, as names below root
  for (const auto& part : link.parent_path()) {
    if (!part.empty() && part != ".") at.push_back(part.string());
  }
  std::deque<std::string> todo;
  auto take_target = [&](const fs::path& path) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec || target.is_absolute()) return false;
    std::vector<std::string> parts;
    for (const auto& part : target) parts.push_back(part.string());
    todo.insert(todo.begin(), parts.begin(), parts.end());
    return true;
  };
  if (!take_target(root / link)) return false;
  for (int hops = 0; !todo.empty();) {
    const std::string part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    fs::path here = root;
    for (const auto& name : at) here /= name;
    here /= part;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(here, ec))) {
      at.push_back(part);
      continue;
    }
    if (++hops > 40) return true;
    if (!take_target(here)) return false;
  }
  return true;
}

}  // namespace

bool link_stays_inside(const fs::path& entry, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  // Walk the components from the link's folder; going above the top leaves it.
  int depth = 0;
  for (const auto& part : entry.parent_path()) {
    if (part == "." || part.empty()) continue;
    if (part == "..") return false;
    ++depth;
  }
  for (const auto& part : fs::path(target)) {
    if (part == "." || part.empty()) continue;
    if (part == "..") {
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

std::expected<void, std::string> extract_archive(const fs::path& archive_path, const fs::path& into) {
  Reader in(archive_read_new(), archive_read_free);
  Writer out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return std::unexpected(std::string("the archive library could not be set up"));
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_zip(in.get());
  // libarchive's own guards stay on behind the checks below. Entries are written
  // at absolute paths under the folder, so its refusal of absolute names cannot
  // be used; names are checked here instead.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return std::unexpected("the update archive cannot be opened: " + lib_error(in.get()));
  }
  // Without links on the way: libarchive refuses to write through any.
  std::error_code ec;
  const fs::path root = fs::canonical(into, ec);
  if (ec) return std::unexpected("the update could not be unpacked: " + ec.message());
  archive_entry* entry = nullptr;
  la_int64_t unpacked = 0;
  // Each link alone stays inside; once all are there, each is followed through
  // the others (a link to a link that climbs can leave together with it).
  std::vector<fs::path> links;
  for (;;) {
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return std::unexpected("the update archive is damaged: " + lib_error(in.get()));
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    const fs::path rel(name);
    if (name.empty() || rel.is_absolute()) {
      return std::unexpected("the update archive holds an entry with an absolute path: " + name);
    }
    if (has_dot_dot(rel)) return std::unexpected("the update archive holds an entry that leaves its folder: " + name);
    if (archive_entry_hardlink(entry) != nullptr) {
      return std::unexpected("the update archive holds a hard link: " + name);
    }
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return std::unexpected("the update archive holds a device or special file: " + name);
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(rel, target)) {
        return std::unexpected("the update archive holds a link that leads outside its folder: " + name);
      }
      links.push_back(rel);
    }
    archive_entry_set_pathname(entry, (root / rel).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return std::unexpected("the update could not be unpacked: " + lib_error(out.get()));
    }
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return std::unexpected("the update archive is damaged: " + lib_error(in.get()));
        unpacked += static_cast<la_int64_t>(size);
        if (unpacked > kMaxUnpacked) return std::unexpected(std::string("the update archive unpacks to too much data"));
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
          return std::unexpected("the update could not be unpacked: " + lib_error(out.get()));
        }
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return std::unexpected("the update could not be unpacked: " + lib_error(out.get()));
    }
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return std::unexpected("the update could not be unpacked: " + lib_error(out.get()));
  }
  for (const auto& link : links) {
    if (!resolves_inside(root, link)) {
      return std::unexpected("the update archive holds a link that leads outside its folder: " + link.string());
    }
  }
  return {};
}

}  // namespace korvane
