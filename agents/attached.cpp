#include "agents/attached.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "agents/host.h"
#include "agents/pty_process.h"
#include "agents/pty_registry.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/json.h"

namespace korvane {
namespace {

std::atomic<std::uint64_t> next_snapshot{1};

struct AttachedFile {
  std::mutex mutex;
  std::uint64_t written = 0;  // the snapshot last written
};

AttachedFile& attached_file() {
  static AttachedFile file;
  return file;
}

// The temporary file, then a rename, without syncing to disk: the file says what
// is open now, is rewritten every 10 s and emptied at exit, and is written under
// the terminal registry's lock, where a sync would hold up every terminal.
bool write_replacing(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view text) {
  auto staged = StagedFile::write(target, text, temp, {.sync = false});
  return staged && staged->commit();
}

}  // namespace

AttachedSnapshot attached_keys(const std::unordered_map<std::string, PtySession>& sessions) {
  AttachedSnapshot snapshot;
  snapshot.taken = next_snapshot.fetch_add(1);
  for (const auto& [key, session] : sessions) {
    if (!key.starts_with("trust:")) snapshot.keys.push_back(key);
  }
  return snapshot;
}

std::string attached_text(const std::vector<std::string>& keys, std::uint64_t updated_at) {
  ordered_json doc = ordered_json::object();
  doc["sessions"] = keys;
  doc["updatedAt"] = updated_at;
  return dump_compact(doc);
}

void write_attached(const AttachedSnapshot& snapshot, const Clock& clock) {
  if (host_preview()) return;
  AttachedFile& file = attached_file();
  std::lock_guard lock(file.mutex);
  if (snapshot.taken < file.written) return;
  const auto folder = host_korvane_dir();
  if (write_replacing(folder / "attached.json", folder / "attached.json.tmp",
                      attached_text(snapshot.keys, clock.wall_ms()))) {
    file.written = snapshot.taken;
  }
}

void write_attached(const std::vector<std::string>& keys, const Clock& clock) {
  write_attached(AttachedSnapshot{keys, next_snapshot.fetch_add(1)}, clock);
}

void publish_attached_now(Ptys& ptys, const Clock& clock) {
  AttachedSnapshot snapshot;
  {
    std::lock_guard lock(ptys.registry()->mutex);
    snapshot = attached_keys(ptys.registry()->sessions);
  }
  write_attached(snapshot, clock);
}

void publish_attached_run_pass(Ptys& ptys, const Clock& clock) {
  publish_attached_now(ptys, clock);
  clock.sleep_for(std::chrono::seconds(10));
}

void publish_attached(App& app, const std::function<bool()>& running) {
  const auto ptys = app.states.get<Ptys>();
  if (!ptys) return;
  while (running()) publish_attached_run_pass(*ptys, *app.clock);
}

}  // namespace korvane
