#include "supervision/handoff_list.h"

#include <filesystem>
#include <mutex>

#include "app/events.h"
#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/ids.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// Writes handoffs.json and sends the list to every window; called with the
// Handoffs lock held so both carry one whole list. Failed writes are ignored.
void save_handoff_list(App& app, const std::vector<Handoff>& list, const EnvView& env) {
  const ordered_json records = serialize_handoffs(list);
  if (auto file = handoffs_file(env)) {
    std::error_code ec;
    fs::create_directories(file->parent_path(), ec);
    (void)write_file_atomic(*file, dump_compact(records));
  }
  if (app.platform.events != nullptr) {
    app.platform.events->emit_raw(events::kHandoffs, dump_compact(records), platform::EventTarget::all());
  }
}

}  // namespace

std::optional<fs::path> handoffs_file(const EnvView& env) {
  auto data = data_dir(env);
  if (!data) return std::nullopt;
  return *data / "handoffs.json";
}

std::expected<void, std::string> handoff_cancel(App& app, Handoffs& handoffs, const std::string& session_id,
                                                const EnvView& env) {
  if (auto ok = check_session_id(session_id); !ok) return ok;
  std::error_code ec;
  fs::remove(korvane_dir(env) / "requests" / (session_id + ".json"), ec);
  std::lock_guard lock(handoffs.mutex);
  std::erase_if(handoffs.list, [&](const Handoff& h) { return h.session_id == session_id; });
  save_handoff_list(app, handoffs.list, env);
  return {};
}
}  // namespace korvane
