#include "base/caller_page.h"

#include <utility>
#include <vector>

namespace korvane {

void CallerPage::end() {
  std::map<std::uint64_t, std::function<void()>> releases;
  {
    std::lock_guard lock(mutex_);
    if (gone_.exchange(true)) return;
    releases.swap(releases_);
  }
  for (auto& [id, release] : releases) release();
}

std::uint64_t CallerPage::on_end(std::function<void()> release) {
  {
    std::lock_guard lock(mutex_);
    if (!gone_.load()) {
      releases_.emplace(next_, std::move(release));
      return next_++;
    }
  }
  release();
  return 0;
}

void CallerPage::forget(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  releases_.erase(id);
}

PageHolds::PageHolds(std::function<void(const std::string& key)> release) : shared_(std::make_shared<Shared>()) {
  shared_->release = std::move(release);
}

PageHolds::~PageHolds() {
  std::map<const CallerPage*, Holder> holders;
  {
    std::lock_guard lock(shared_->mutex);
    holders.swap(shared_->holders);
  }
  for (auto& [ptr, holder] : holders) {
    if (auto page = holder.page.lock()) page->forget(holder.release_id);
  }
}

void PageHolds::hold(const std::shared_ptr<CallerPage>& page, const std::string& key) {
  if (!page) return;
  bool first = false;
  {
    std::lock_guard lock(shared_->mutex);
    Holder& holder = shared_->holders[page.get()];
    first = holder.keys.empty() && holder.release_id == 0;
    holder.page = page;
    ++holder.keys[key];
  }
  if (!first) return;
  const std::uint64_t id = page->on_end([weak = std::weak_ptr<Shared>(shared_), ptr = page.get()] {
    if (auto shared = weak.lock()) page_ended(shared, ptr);
  });
  std::lock_guard lock(shared_->mutex);
  if (auto it = shared_->holders.find(page.get()); it != shared_->holders.end()) it->second.release_id = id;
}

bool PageHolds::give_back(const std::shared_ptr<CallerPage>& page, const std::string& key) {
  if (!page) return false;
  std::uint64_t forget = 0;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->holders.find(page.get());
    if (it == shared_->holders.end()) return false;
    auto held = it->second.keys.find(key);
    if (held == it->second.keys.end()) return false;
    if (--held->second == 0) it->second.keys.erase(held);
    if (it->second.keys.empty()) {
      forget = it->second.release_id;
      shared_->holders.erase(it);
    }
  }
  if (forget != 0) page->forget(forget);
  return true;
}

std::size_t PageHolds::held(const std::string& key) const {
  std::lock_guard lock(shared_->mutex);
  std::size_t n = 0;
  for (const auto& [ptr, holder] : shared_->holders) {
    if (auto it = holder.keys.find(key); it != holder.keys.end()) n += it->second;
  }
  return n;
}

void PageHolds::page_ended(const std::shared_ptr<Shared>& shared, const CallerPage* page) {
  std::vector<std::string> released;
  {
    std::lock_guard lock(shared->mutex);
    auto it = shared->holders.find(page);
    if (it == shared->holders.end()) return;
    for (const auto& [key, count] : it->second.keys) released.insert(released.end(), count, key);
    shared->holders.erase(it);
  }
  for (const auto& key : released) shared->release(key);
}

}  // namespace korvane
