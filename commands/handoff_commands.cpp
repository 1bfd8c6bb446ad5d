/*
 * Cancels and lists handoffs, and binds these bodies, together with closing a transcript and
 * listing agents, to their command names. A cancel removes the request file, then drops the entry
 * from the shared list. The list is saved and sent to the windows under the same lock, so two
 * cancels can't store or announce their lists out of order.
 */
#include "commands/handoff_commands.h"

#include <filesystem>
#include <mutex>

#include "agents/agent_list.h"
#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/ids.h"
#include "transcripts/transcript.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// Writes handoffs.json and sends the list to every window; called with the
// Handoffs lock held so both carry one whole list. Failed writes are ignored.
void save_handoff_list(App& app, const std::vector<Handoff>& list, const EnvView& env) {
  const ordered_json records = serialize_handoffs(list);
  // Without a data folder the file is skipped, but the windows still get the list.
  if (auto data = data_dir(env)) {
    std::error_code ec;
    fs::create_directories(*data, ec);
    (void)write_file_atomic(*data / "handoffs.json", dump_compact(records));
  }
  if (app.platform.events != nullptr) {
    app.platform.events->emit_raw("korvane://handoffs", dump_compact(records), platform::EventTarget::all());
  }
}

}  // namespace

std::expected<void, std::string> handoff_cancel(App& app, Handoffs& handoffs, const std::string& session_id,
                                                const EnvView& env) {
  // The id becomes part of a file name below, so it is checked before the disk is touched.
  if (auto ok = check_session_id(session_id); !ok) return ok;
  std::error_code ec;
  fs::remove(korvane_dir(env) / "requests" / (session_id + ".json"), ec);
  std::lock_guard lock(handoffs.mutex);
  // An unknown id removes nothing, yet the list is still saved and sent, and the cancel succeeds.
  std::erase_if(handoffs.list, [&](const Handoff& h) { return h.session_id == session_id; });
  save_handoff_list(app, handoffs.list, env);
  return {};
}

void bind_handoff_commands(BodyRegistry& registry) {
  registry.bind("handoff_cancel", [](CommandCall& call) -> CommandResult {
    auto done = handoff_cancel(call.app(), call.state<Handoffs>(), call.text(0));
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
  registry.bind("handoff_list", [](CommandCall& call) -> CommandResult {
    auto& handoffs = call.state<Handoffs>();
    std::vector<Handoff> copy;
    {
      std::lock_guard lock(handoffs.mutex);
      // Copied so that the lock isn't held while the list is serialized.
      copy = handoffs.list;
    }
    return json(serialize_handoffs(copy));
  });
  registry.bind("transcript_close", [](CommandCall& call) -> CommandResult {
    return transcript_close(call.state<Transcripts>(), call.text(0));
  });
  registry.bind("list_agents", [](CommandCall&) -> CommandResult {
    return list_cli_agents().value_or(json::array());
  });
}

}  // namespace korvane
