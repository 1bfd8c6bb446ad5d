#pragma once
// A FileWatcher whose events the test fires by hand. Records every watch asked
// for; `fail` makes watching a path fail. Callbacks run on the firing thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/fake_calls.h"
#include "platform/file_watcher.h"

namespace korvane::platform {

class FakeFileWatcher final : public FileWatcher {
 public:
  FakeFileWatcher();

  std::unique_ptr<Watch> watch(const std::filesystem::path& path, bool recursive, FileEventCallback callback,
                               std::string* error = nullptr) override;

  // Delivers `events` to every live watch of exactly `watched`; returns how many got them.
  std::size_t fire(const std::filesystem::path& watched, const std::vector<FileEvent>& events);
  // Delivers `events` to every live watch.
  std::size_t fire_all(const std::vector<FileEvent>& events);
  // The paths of the live watches (one entry per watch).
  std::vector<std::filesystem::path> watched() const;
  bool is_watched(const std::filesystem::path& path, bool recursive) const;

  // "watch <path>" (and " recursive") lines; `calls.fail("watch", text)` or
  // `calls.fail("watch <path>", text)` makes watches fail.
  FakeCalls calls;

  struct Entry;

 private:
  std::size_t deliver(const std::filesystem::path* only, const std::vector<FileEvent>& events);
  std::shared_ptr<std::mutex> mu_;
  std::shared_ptr<std::vector<std::shared_ptr<Entry>>> entries_;
};

}  // namespace korvane::platform
