#include "platform/linux/inotify_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "base/threads.h"

namespace korvane::platform {

namespace fs = std::filesystem;

namespace {

// The same mask for every kernel watch: adding a watch for an inode that is
// watched already replaces its mask, so watches shared by several subscribers
// must all ask for the same events.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;

bool is_within(const fs::path& p, const fs::path& prefix) {
  const std::string& s = p.native();
  const std::string& pre = prefix.native();
  if (s == pre) return true;
  if (pre.empty()) return false;
  if (pre.back() == '/') return s.starts_with(pre);
  return s.size() > pre.size() && s.starts_with(pre) && s[pre.size()] == '/';
}

}  // namespace

struct Subscriber {
  std::uint64_t id = 0;
  fs::path root;  // the watched path as given
  bool recursive = false;
  std::optional<std::string> file_name;  // a single-file watch: only this name in root's folder
  FileEventCallback callback;
  // Guarded by Core::mu.
  bool active = true;
  std::map<fs::path, int> dirs;  // watched folder (as reported) -> kernel watch
};

struct InotifyWatcher::Core {
  int ifd = -1;
  int efd = -1;
  std::string init_error;

  std::mutex mu;
  std::condition_variable idle;
  // kernel watch -> its subscribers, each with the folder path it reports under
  std::unordered_map<int, std::vector<std::pair<std::shared_ptr<Subscriber>, fs::path>>> by_wd;
  std::unordered_map<std::uint64_t, std::shared_ptr<Subscriber>> subs;
  std::uint64_t next_id = 1;
  const Subscriber* running = nullptr;  // whose callback the dispatcher is in
  std::thread::id dispatcher;
  bool stopping = false;
  // Raised before events are taken from the kernel, lowered once their
  // callbacks have returned (see settled()).
  std::atomic<bool> taking{false};

  using Batches = std::vector<std::pair<std::shared_ptr<Subscriber>, std::vector<FileEvent>>>;

  ~Core() {
    if (ifd >= 0) ::close(ifd);
    if (efd >= 0) ::close(efd);
  }

  // --- kernel watches (mu held) ---

  // The kernel watch of `dir` for `sub`; -errno on failure.
  int attach(const std::shared_ptr<Subscriber>& sub, const fs::path& dir, std::uint32_t lookup_flags) {
    int wd = ::inotify_add_watch(ifd, dir.c_str(), kEvents | lookup_flags);
    if (wd < 0) return -errno;
    auto it = sub->dirs.find(dir);
    if (it != sub->dirs.end()) {
      if (it->second == wd) return wd;
      detach(sub, dir);
    }
    sub->dirs[dir] = wd;
    by_wd[wd].emplace_back(sub, dir);
    return wd;
  }

  // `dir` by value: callers may pass a key of the map this erases from.
  void detach(const std::shared_ptr<Subscriber>& sub, fs::path dir) {
    auto it = sub->dirs.find(dir);
    if (it == sub->dirs.end()) return;
    int wd = it->second;
    sub->dirs.erase(it);
    auto w = by_wd.find(wd);
    if (w == by_wd.end()) return;
    auto& list = w->second;
    std::erase_if(list, [&](const auto& e) { return e.first == sub && e.second == dir; });
    if (list.empty()) {
      by_wd.erase(w);
      ::inotify_rm_watch(ifd, wd);  // EINVAL when the kernel dropped it already
    }
  }

  void detach_all(const std::shared_ptr<Subscriber>& sub) {
    while (!sub->dirs.empty()) detach(sub, sub->dirs.begin()->first);
  }

  void detach_subtree(const std::shared_ptr<Subscriber>& sub, const fs::path& top) {
    std::vector<fs::path> gone;
    for (const auto& [dir, wd] : sub->dirs)
      if (is_within(dir, top)) gone.push_back(dir);
    for (const auto& dir : gone) detach(sub, dir);
  }

  // Watches `top` and every folder below it (links not followed). With `report`,
  // every entry found below `top` is added to `out` as created. Returns the
  // error of `top` itself (0 when watched); the first running-out-of-watches
  // error below it goes to `limit_error`; other failures below (a folder
  // removed meanwhile, no permission) are passed over.
  int attach_tree(const std::shared_ptr<Subscriber>& sub, const fs::path& top, std::uint32_t top_flags, bool report,
                  std::vector<FileEvent>* out, int* limit_error) {
    int r = attach(sub, top, top_flags);
    if (r < 0) return -r;
    std::vector<fs::path> pending{top};
    while (!pending.empty()) {
      fs::path dir = std::move(pending.back());
      pending.pop_back();
      DIR* d = ::opendir(dir.c_str());  // glibc opens it close-on-exec
      if (!d) continue;
      std::vector<fs::path> subdirs;
      while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        fs::path child = dir / e->d_name;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
          struct stat st;
          is_dir = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (report && out) out->push_back({child, FileEvent::Kind::created});
        if (is_dir) subdirs.push_back(std::move(child));
      }
      ::closedir(d);
      for (auto& child : subdirs) {
        int cr = attach(sub, child, IN_ONLYDIR | IN_DONT_FOLLOW);
        if (cr == -ENOSPC || cr == -ENOMEM) {
          if (limit_error && *limit_error == 0) *limit_error = -cr;
          continue;
        }
        if (cr >= 0) pending.push_back(std::move(child));
      }
    }
    return 0;
  }

  // --- translating kernel events (mu held) ---

  static std::vector<FileEvent>& batch_of(Batches& batches, const std::shared_ptr<Subscriber>& sub) {
    for (auto& [s, evs] : batches)
      if (s == sub) return evs;
    batches.emplace_back(sub, std::vector<FileEvent>{});
    return batches.back().second;
  }

  static void add(std::vector<FileEvent>& evs, fs::path path, FileEvent::Kind kind) {
    if (!evs.empty() && evs.back().kind == kind && evs.back().path == path) return;
    evs.push_back({std::move(path), kind});
  }

  void on_overflow(Batches& batches) {
    std::vector<std::shared_ptr<Subscriber>> all;
    for (auto& [id, sub] : subs) all.push_back(sub);
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    for (auto& sub : all) {
      if (!sub->active) continue;
      add(batch_of(batches, sub), {}, FileEvent::Kind::overflow);
      // Folders created while events were being lost have no watch yet.
      if (sub->recursive && !sub->dirs.empty()) attach_tree(sub, sub->root, IN_ONLYDIR, false, nullptr, nullptr);
    }
  }

  void on_event(const inotify_event& ev, Batches& batches) {
    if (ev.mask & IN_Q_OVERFLOW) {
      on_overflow(batches);
      return;
    }
    auto w = by_wd.find(ev.wd);
    if (w == by_wd.end()) return;
    if (ev.mask & IN_IGNORED) {
      auto entries = std::move(w->second);
      by_wd.erase(w);
      for (auto& [sub, dir] : entries) {
        auto it = sub->dirs.find(dir);
        if (it != sub->dirs.end() && it->second == ev.wd) sub->dirs.erase(it);
      }
      return;
    }
    auto entries = w->second;  // a copy: handling may add or remove watches
    std::string_view name = ev.len > 0 ? std::string_view(ev.name) : std::string_view();
    bool is_dir = ev.mask & IN_ISDIR;
    for (auto& [sub, dir] : entries) {
      if (!sub->active) continue;
      bool is_top = sub->file_name ? true : dir == sub->root;
      if (name.empty()) {
        // The folder itself: only the watched folder (or a watched file's folder)
        // going away matters; a subfolder's removal is reported by its parent.
        if (!is_top || !(ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) continue;
        fs::path path = sub->file_name ? sub->root : dir;
        add(batch_of(batches, sub), path,
            (ev.mask & IN_MOVE_SELF) ? FileEvent::Kind::renamed : FileEvent::Kind::removed);
        // Events of a moved folder would come under a path it no longer has.
        if (ev.mask & IN_MOVE_SELF) detach_all(sub);
        continue;
      }
      if (sub->file_name && name != *sub->file_name) continue;
      fs::path path = sub->file_name ? sub->root : dir / fs::path(std::string(name));
      auto& evs = batch_of(batches, sub);
      bool tree = sub->recursive && is_dir;
      if (ev.mask & IN_CREATE) {
        add(evs, path, FileEvent::Kind::created);
        if (tree) attach_tree(sub, path, IN_ONLYDIR | IN_DONT_FOLLOW, true, &evs, nullptr);
      } else if (ev.mask & IN_MOVED_TO) {
        add(evs, path, FileEvent::Kind::renamed);
        if (tree) attach_tree(sub, path, IN_ONLYDIR | IN_DONT_FOLLOW, false, nullptr, nullptr);
      } else if (ev.mask & IN_MOVED_FROM) {
        add(evs, path, FileEvent::Kind::renamed);
        if (tree) detach_subtree(sub, path);
      } else if (ev.mask & IN_DELETE) {
        add(evs, path, FileEvent::Kind::removed);
        if (tree) detach_subtree(sub, path);
      } else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
        add(evs, path, FileEvent::Kind::modified);
        // A folder that could not be watched (no permission then) may be
        // readable now: watched from here, what it holds reported.
        if (tree && (ev.mask & IN_ATTRIB) && !sub->dirs.contains(path))
          attach_tree(sub, path, IN_ONLYDIR | IN_DONT_FOLLOW, true, &evs, nullptr);
      }
    }
  }

  // --- the dispatcher thread ---

  void deliver(Batches& batches) {
    for (auto& [sub, evs] : batches) {
      if (evs.empty()) continue;
      {
        std::lock_guard lock(mu);
        if (stopping || !sub->active) continue;
        running = sub.get();
      }
      try {
        sub->callback(evs);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "file watcher: a callback failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "file watcher: a callback failed\n");
      }
      {
        std::lock_guard lock(mu);
        running = nullptr;
      }
      idle.notify_all();
    }
  }

  void dispatch() {
    // Large enough for many events per read; aligned for inotify_event.
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{ifd, POLLIN, 0}, {efd, POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "file watcher: poll failed: %s\n", last_os_error().c_str());
        return;
      }
      if (fds[1].revents) {
        std::uint64_t v;
        (void)!::read(efd, &v, sizeof v);
        std::lock_guard lock(mu);
        if (stopping) return;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      taking.store(true);
      // Lowered however this turn ends.
      struct Taken {
        std::atomic<bool>& flag;
        ~Taken() { flag.store(false); }
      } taken{taking};
      ssize_t n = ::read(ifd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        std::fprintf(stderr, "file watcher: read failed: %s\n", last_os_error().c_str());
        return;
      }
      Batches batches;
      {
        std::lock_guard lock(mu);
        if (stopping) return;
        for (ssize_t off = 0; off < n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
          on_event(*ev, batches);
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      deliver(batches);
    }
  }
};

namespace {

class InotifyWatch final : public Watch {
 public:
  InotifyWatch(std::shared_ptr<InotifyWatcher::Core> core, std::shared_ptr<Subscriber> sub)
      : core_(std::move(core)), sub_(std::move(sub)) {}

  ~InotifyWatch() override {
    std::unique_lock lock(core_->mu);
    sub_->active = false;
    core_->detach_all(sub_);
    core_->subs.erase(sub_->id);
    // On the dispatcher thread (a callback dropping a handle) nothing else can be
    // running; elsewhere wait for a callback of this watch that is under way.
    if (std::this_thread::get_id() != core_->dispatcher)
      core_->idle.wait(lock, [&] { return core_->running != sub_.get(); });
  }

 private:
  std::shared_ptr<InotifyWatcher::Core> core_;
  std::shared_ptr<Subscriber> sub_;
};

}  // namespace

InotifyWatcher::InotifyWatcher() : core_(std::make_shared<Core>()) {
  core_->ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (core_->ifd < 0) {
    core_->init_error = last_os_error();
    return;
  }
  core_->efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (core_->efd < 0) {
    core_->init_error = last_os_error();
    return;
  }
  std::lock_guard lock(core_->mu);
  auto thread = start_thread([core = core_] { core->dispatch(); });
  if (!thread) {
    core_->init_error = thread.error();
    return;
  }
  thread_ = std::move(*thread);
  core_->dispatcher = thread_.get_id();
}

InotifyWatcher::~InotifyWatcher() {
  {
    std::lock_guard lock(core_->mu);
    core_->stopping = true;
  }
  if (core_->efd >= 0) {
    std::uint64_t one = 1;
    (void)!::write(core_->efd, &one, sizeof one);
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

std::unique_ptr<Watch> InotifyWatcher::watch(const fs::path& path, bool recursive, FileEventCallback callback,
                                             std::string* error) {
  auto fail = [&](std::string text) -> std::unique_ptr<Watch> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (!core_->init_error.empty()) return fail(core_->init_error);
  if (path.empty()) return fail(os_error_text(ENOENT));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(last_os_error());

  auto sub = std::make_shared<Subscriber>();
  sub->root = path;
  sub->callback = std::move(callback);
  bool is_dir = S_ISDIR(st.st_mode);
  if (!is_dir) {
    if (!path.has_filename()) return fail(os_error_text(ENOTDIR));
    sub->file_name = path.filename().native();
  }
  sub->recursive = is_dir && recursive;

  std::lock_guard lock(core_->mu);
  sub->id = core_->next_id++;
  int err = 0;
  if (is_dir) {
    if (sub->recursive) {
      int limit = 0;
      err = core_->attach_tree(sub, path, IN_ONLYDIR, false, nullptr, &limit);
      if (err == 0) err = limit;
    } else {
      int r = core_->attach(sub, path, IN_ONLYDIR);
      if (r < 0) err = -r;
    }
  } else {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    int r = core_->attach(sub, folder, IN_ONLYDIR);
    if (r < 0) err = -r;
  }
  if (err != 0) {
    core_->detach_all(sub);
    return fail(os_error_text(err));
  }
  core_->subs.emplace(sub->id, sub);
  return std::make_unique<InotifyWatch>(core_, std::move(sub));
}

bool InotifyWatcher::settled() const {
  if (core_->ifd < 0) return false;
  // The queue first: events taken from it after this look raise the flag
  // before they leave it, so the flag seen down is never one that missed them.
  int queued = 0;
  if (::ioctl(core_->ifd, FIONREAD, &queued) != 0 || queued > 0) return false;
  return !core_->taking.load();
}

InotifyWatcher& shared_inotify_watcher() {
  static InotifyWatcher* instance = new InotifyWatcher();
  return *instance;
}

}  // namespace korvane::platform
