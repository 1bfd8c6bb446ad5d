#pragma once
// Readers of the shared folder's queue, artifact and request files. The snapshot
// command and the shared-folder watcher build the page's copy of these parts from
// them. A missing or unreadable folder gives an empty result; files that cannot be
// read or parsed are left out one by one.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/env_view.h"
#include "base/json.h"
#include "base/raw_json.h"
#include "platform/file_watcher.h"

namespace korvane {

// session id -> {"queue": <id>.json, "sent": <id>.sent.json}, each member present
// only when its file parses. Names beginning with a dot are skipped.
json read_queues(const std::filesystem::path& folder);

// Every <artifacts>/<a>/<b>/manifest.json that parses to an object (or null), with
// "dir" set to the path of its folder, in listing order.
json read_artifacts(const std::filesystem::path& artifacts_folder);

// session id -> the parsed requests/<id>.json.
json read_requests(const std::filesystem::path& folder);

// The snapshot's queue, artifact and request parts as last read, kept while the
// shared-folder watch reports every change below <claude dir>/korvane (see
// FolderWatch): a part is read again only once a change below its folder was
// reported, and nothing kept is trusted while the watcher still has changes on
// their way (platform::FileWatcher::settled), so what is served is as fresh as
// the disk. A part whose folder could not be opened is never kept.
class SnapshotParts {
 public:
  static constexpr std::size_t kParts = 3;  // queue, artifacts, requests

  // From now on the parts of `korvane_dir` may be kept; `watcher` reports its changes.
  void follow(const std::filesystem::path& korvane_dir, const platform::FileWatcher& watcher);
  // The watch of `korvane_dir` ended: nothing of it is kept any more.
  void unfollow(const std::filesystem::path& korvane_dir);
  // Something below the entry `name` of the followed folder changed.
  void changed(std::string_view name);
  // Events were lost: every part is read again.
  void changed_all();

  using Texts = std::array<std::shared_ptr<const std::string>, kParts>;
  // Whether what is kept of `korvane_dir` may be served now: it is followed and
  // every change made before this call has been reported.
  bool trusted(const std::filesystem::path& korvane_dir);
  // The texts of `korvane_dir`'s parts when all are kept and current; none otherwise.
  std::optional<Texts> current(const std::filesystem::path& korvane_dir);
  // The part `index` of `korvane_dir` if `trusted` and it is kept and current;
  // else none, and `version` is what to keep a fresh read under (see keep).
  std::shared_ptr<const std::string> part(const std::filesystem::path& korvane_dir, std::size_t index, bool trusted,
                                          std::uint64_t& version);
  // Keeps a part read whole, unless a change was reported since `version`.
  void keep(const std::filesystem::path& korvane_dir, std::size_t index, std::uint64_t version,
            std::shared_ptr<const std::string> text);
  // Whether the sessions folder opens: looked at again only after a change
  // was reported below it (which a change of its mode is).
  bool sessions_readable(const std::filesystem::path& korvane_dir);

 private:
  struct Part {
    std::uint64_t version = 0;       // raised by every change reported below its folder
    std::uint64_t kept_version = 0;  // the version `text` was read at
    std::shared_ptr<const std::string> text;
  };
  std::mutex mutex_;
  std::filesystem::path folder_;  // followed, or empty
  const platform::FileWatcher* watcher_ = nullptr;
  // The parts, then the sessions folder's look (kept while it opens).
  std::array<Part, kParts + 1> parts_;
};

// The process-wide parts the shared-folder watcher keeps current.
SnapshotParts& snapshot_parts();

// The page store's starting point: {"sessions", "queues", "artifacts", "requests"}
// of <claude dir>/korvane, in that order, as compact JSON text. A part whose
// folder cannot be opened is empty, and "errors" (present only then) holds one
// sentence naming each such folder. Parts kept current are not read again.
RawJson load_snapshot(const EnvView& env = EnvView::process());
// The same answer from what is kept alone, without reading a file or waiting
// for another thread (a network thread may ask): none when anything must be
// read, or a folder cannot be opened.
std::optional<RawJson> held_snapshot(const EnvView& env = EnvView::process());

}  // namespace korvane
