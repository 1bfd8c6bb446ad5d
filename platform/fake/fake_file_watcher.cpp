#include "platform/fake/fake_file_watcher.h"

#include <algorithm>

namespace korvane::platform {

struct FakeFileWatcher::Entry {
  std::filesystem::path path;
  bool recursive = false;
  FileEventCallback callback;
  bool live = true;
};

namespace {

class FakeWatch final : public Watch {
 public:
  FakeWatch(std::shared_ptr<std::mutex> mu, std::shared_ptr<std::vector<std::shared_ptr<FakeFileWatcher::Entry>>> all,
            std::shared_ptr<FakeFileWatcher::Entry> entry)
      : mu_(std::move(mu)), all_(std::move(all)), entry_(std::move(entry)) {}
  ~FakeWatch() override {
    std::lock_guard lock(*mu_);
    entry_->live = false;
    std::erase(*all_, entry_);
  }

 private:
  std::shared_ptr<std::mutex> mu_;
  std::shared_ptr<std::vector<std::shared_ptr<FakeFileWatcher::Entry>>> all_;
  std::shared_ptr<FakeFileWatcher::Entry> entry_;
};

}  // namespace

FakeFileWatcher::FakeFileWatcher()
    : mu_(std::make_shared<std::mutex>()), entries_(std::make_shared<std::vector<std::shared_ptr<Entry>>>()) {}

std::unique_ptr<Watch> FakeFileWatcher::watch(const std::filesystem::path& path, bool recursive,
                                              FileEventCallback callback, std::string* error) {
  std::string arg = path.string();
  if (recursive) arg += " recursive";
  auto failure = calls.record("watch", arg);
  if (failure) {
    if (error) *error = *failure;
    return nullptr;
  }
  auto entry = std::make_shared<Entry>();
  entry->path = path;
  entry->recursive = recursive;
  entry->callback = std::move(callback);
  std::lock_guard lock(*mu_);
  entries_->push_back(entry);
  return std::make_unique<FakeWatch>(mu_, entries_, std::move(entry));
}

std::size_t FakeFileWatcher::deliver(const std::filesystem::path* only, const std::vector<FileEvent>& events) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lock(*mu_);
    for (const auto& e : *entries_)
      if (!only || e->path == *only) targets.push_back(e);
  }
  std::size_t n = 0;
  for (const auto& e : targets) {
    {
      std::lock_guard lock(*mu_);
      if (!e->live) continue;
    }
    e->callback(events);
    ++n;
  }
  return n;
}

std::size_t FakeFileWatcher::fire(const std::filesystem::path& watched, const std::vector<FileEvent>& events) {
  return deliver(&watched, events);
}

std::size_t FakeFileWatcher::fire_all(const std::vector<FileEvent>& events) { return deliver(nullptr, events); }

std::vector<std::filesystem::path> FakeFileWatcher::watched() const {
  std::lock_guard lock(*mu_);
  std::vector<std::filesystem::path> out;
  for (const auto& e : *entries_) out.push_back(e->path);
  return out;
}

bool FakeFileWatcher::is_watched(const std::filesystem::path& path, bool recursive) const {
  std::lock_guard lock(*mu_);
  return std::any_of(entries_->begin(), entries_->end(),
                     [&](const auto& e) { return e->path == path && e->recursive == recursive; });
}

}  // namespace korvane::platform
