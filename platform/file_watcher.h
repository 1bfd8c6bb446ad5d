#pragma once
// Watching files and folders. The Linux implementation is one process-wide inotify
// instance with a dispatcher thread; a recursive watch adds watches for folders
// created later and reports what they already hold.
//
// Reported paths are built from the watched path exactly as given (joined with
// the names below it; links are not resolved). Kinds:
// - created: an entry appeared (also each entry found inside a folder created in
//   a recursive watch; such an entry may be reported twice);
// - modified: contents or metadata changed;
// - removed: an entry was deleted, or the watched path itself went away;
// - renamed: an entry was moved away from or onto `path` (both ends are reported
//   when both lie in the watch); look at the disk to see which;
// - overflow: events were lost (path empty); rescan whatever matters.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::platform {

struct FileEvent {
  enum class Kind { created, modified, removed, renamed, overflow };
  std::filesystem::path path;  // empty for overflow
  Kind kind;
  friend bool operator==(const FileEvent&, const FileEvent&) = default;
};

// Callbacks run on the watcher's dispatcher thread; they must not block for long.
using FileEventCallback = std::function<void(const std::vector<FileEvent>&)>;

// Dropping the handle ends the watch; no callback runs after its destructor returns.
// A callback may drop its own handle or another one. Do not drop a handle while
// holding a lock that its callback takes (the destructor waits for a running
// callback of that watch).
class Watch {
 public:
  virtual ~Watch() = default;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches `path` (a file or a folder; a folder's direct entries, or its whole
  // tree when `recursive`). Fails with the OS error text when it cannot be watched
  // (for instance "No such file or directory (os error 2)" when it does not exist).
  // A watched file is also seen being replaced (a rename onto its name) or removed.
  virtual std::unique_ptr<Watch> watch(const std::filesystem::path& path, bool recursive, FileEventCallback callback,
                                       std::string* error = nullptr) = 0;
  // True when every change made before this call has reached its callbacks
  // (they have returned): what a watch's callback keeps up to date is then as
  // fresh as the disk. A watcher that cannot tell says false.
  virtual bool settled() const { return false; }
};

}  // namespace korvane::platform
