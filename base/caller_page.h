#pragma once
// The page a call came from, as its host sees it, and what pages hold. The host
// ends a page when it goes (its window closed or loaded again, its connection
// closed): queued calls of it are dropped unrun, and what only it asked for
// (followed transcripts, fetches) is released.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace korvane {

class CallerPage {
 public:
  bool gone() const { return gone_.load(); }
  // The page has gone: runs the releases registered, once, on this thread.
  void end();
  // Runs `release` once the page goes (at once when it has gone already).
  // Returns an id for forget(); 0 when it ran at once.
  std::uint64_t on_end(std::function<void()> release);
  // A release that is no longer needed.
  void forget(std::uint64_t id);

 private:
  std::atomic<bool> gone_{false};
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::function<void()>> releases_;
};

// What pages took and must give back, by key (a session id, say): each hold
// still kept when its page goes is released then, one `release` call per hold.
// Thread-safe; the releases run outside its lock.
class PageHolds {
 public:
  explicit PageHolds(std::function<void(const std::string& key)> release);
  ~PageHolds();
  PageHolds(const PageHolds&) = delete;
  PageHolds& operator=(const PageHolds&) = delete;

  // One more hold of `key` by `page` (nothing without a page).
  void hold(const std::shared_ptr<CallerPage>& page, const std::string& key);
  // One hold of `key` given back by `page`; false when it held none.
  bool give_back(const std::shared_ptr<CallerPage>& page, const std::string& key);
  // Holds of `key` kept by all pages.
  std::size_t held(const std::string& key) const;

 private:
  struct Holder {
    std::weak_ptr<CallerPage> page;
    std::uint64_t release_id = 0;
    std::map<std::string, std::size_t> keys;
  };
  struct Shared {
    std::function<void(const std::string&)> release;
    mutable std::mutex mutex;
    std::map<const CallerPage*, Holder> holders;
  };
  static void page_ended(const std::shared_ptr<Shared>& shared, const CallerPage* page);
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvane
