#pragma once
// Watching files and folders. The Linux implementation is one process-wide inotify
// instance with a dispatcher thread; a recursive watch adds watches for folders
// created later and reports what they already hold.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace korvane::platform {

struct FileEvent {
  enum class Kind { created, modified, removed, renamed, overflow };
  std::filesystem::path path;  // empty for overflow
  Kind kind;
};

// Callbacks run on the watcher's dispatcher thread; they must not block for long.
using FileEventCallback = std::function<void(const std::vector<FileEvent>&)>;

// Dropping the handle ends the watch; no callback runs after its destructor returns.
class Watch {
 public:
  virtual ~Watch() = default;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches `path` (a file or a folder; a folder's direct entries, or its whole
  // tree when `recursive`). Fails with the OS error text when it cannot be watched.
  virtual std::unique_ptr<Watch> watch(const std::filesystem::path& path, bool recursive,
                                       FileEventCallback callback, std::string* error = nullptr) = 0;
};

}  // namespace korvane::platform
