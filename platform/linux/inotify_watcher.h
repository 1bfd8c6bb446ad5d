#pragma once
// The Linux file watcher: one inotify instance with one dispatcher thread.
//
// A folder is watched for its direct entries; a recursive watch also watches every
// subfolder (not following links), adds a watch for each folder created or moved
// in later, and reports what a newly created folder already holds as `created`,
// so nothing made in the moment before its watch existed is lost. A single file
// is watched through its folder, filtered to the file's name: so the file being
// replaced by a rename onto its name, or removed, is seen as well as its writes
// (a write through another hard link elsewhere is not). When the watched folder
// (or the folder of a watched file) is deleted or moved away, that is reported
// and the watch ends. A queue overflow is reported to every watch as `overflow`;
// recursive watches then look for folders they missed.
#include <memory>
#include <thread>

#include "platform/file_watcher.h"

namespace korvane::platform {

class InotifyWatcher final : public FileWatcher {
 public:
  // A watcher of its own. The application uses shared_inotify_watcher().
  InotifyWatcher();
  // Stops the dispatcher; handles still alive stay valid and deliver nothing more.
  ~InotifyWatcher() override;
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  std::unique_ptr<Watch> watch(const std::filesystem::path& path, bool recursive, FileEventCallback callback,
                               std::string* error = nullptr) override;
  // No event waits in the kernel's queue and the dispatcher is not between
  // reading events and the end of their callbacks.
  bool settled() const override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

// The process-wide watcher, made on first use and never destroyed.
InotifyWatcher& shared_inotify_watcher();

}  // namespace korvane::platform
