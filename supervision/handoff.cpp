#include "supervision/handoff.h"

#include <fstream>
#include <iterator>

#include "agents/agent_list.h"
#include "agents/host.h"
#include "agents/jobs.h"
#include "app/events.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/os_error.h"
#include "base/rewrite.h"
#include "base/text.h"
#include "base/threads.h"
#include "supervision/processes.h"
#include "supervision/queue_files.h"
#include "supervision/queue_move.h"

namespace korvane {
namespace {

using Fail = std::unexpected<std::string>;

std::expected<std::string, std::string> as_text(const json& value, const char* field) {
  if (!value.is_string()) return Fail(std::string("invalid type for `") + field + "`: " + describe_json_value(value));
  return value.get<std::string>();
}

std::expected<std::uint64_t, std::string> as_u64(const json& value, const char* field) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return Fail(std::string("invalid value for `") + field + "`: " + describe_json_value(value));
}

std::expected<std::optional<std::string>, std::string> as_optional_text(const json& value, const char* field) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = as_text(value, field);
  if (!text) return Fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

constexpr const char* kFields[] = {"sessionId", "name", "cwd", "requestedAt", "state", "error", "from"};
constexpr std::size_t kRequired = 5;

// Fills member `index` (in kFields order) of `out` from `value`.
std::expected<void, std::string> set_field(Handoff& out, std::size_t index, const json& value) {
  const char* field = kFields[index];
  if (index == 3) {
    auto ms = as_u64(value, field);
    if (!ms) return Fail(ms.error());
    out.requested_at = *ms;
    return {};
  }
  if (index == 5) {
    auto error = as_optional_text(value, field);
    if (!error) return Fail(error.error());
    out.error = std::move(*error);
    return {};
  }
  static constexpr std::string Handoff::*kTextMembers[] = {&Handoff::session_id, &Handoff::name, &Handoff::cwd, nullptr,
                                                           &Handoff::state,      nullptr,        &Handoff::from};
  auto text = as_text(value, field);
  if (!text) return Fail(text.error());
  out.*kTextMembers[index] = std::move(*text);
  return {};
}

std::expected<Handoff, std::string> parse_record(const json& value) {
  Handoff out;
  // Records written before hand-offs from ended sessions existed have no `from`.
  out.from = "terminal";
  if (value.is_array()) {
    if (value.size() < kRequired || value.size() > std::size(kFields)) {
      return Fail("invalid length " + std::to_string(value.size()) + " for a handoff record");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto ok = set_field(out, i, value[i]); !ok) return Fail(ok.error());
    }
    return out;
  }
  if (!value.is_object()) return Fail("invalid type for a handoff record: " + describe_json_value(value));
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    auto it = value.find(kFields[i]);
    if (it == value.end()) {
      if (i < kRequired) return Fail(std::string("missing field `") + kFields[i] + "`");
      continue;
    }
    if (auto ok = set_field(out, i, *it); !ok) return Fail(ok.error());
  }
  return out;
}

}  // namespace

ordered_json handoff_to_json(const Handoff& handoff) {
  ordered_json out = ordered_json::object();
  out["sessionId"] = handoff.session_id;
  out["name"] = handoff.name;
  out["cwd"] = handoff.cwd;
  out["requestedAt"] = handoff.requested_at;
  out["state"] = handoff.state;
  if (handoff.error) out["error"] = *handoff.error;
  out["from"] = handoff.from;
  return out;
}

ordered_json serialize_handoffs(const std::vector<Handoff>& list) {
  ordered_json out = ordered_json::array();
  for (const Handoff& handoff : list) out.push_back(handoff_to_json(handoff));
  return out;
}

std::expected<std::vector<Handoff>, std::string> parse_handoffs(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return Fail(value.error());
  if (!value->is_array()) return Fail("invalid type for the handoff list: " + describe_json_value(*value));
  std::vector<Handoff> list;
  for (const json& item : *value) {
    auto record = parse_record(item);
    if (!record) return Fail(record.error());
    list.push_back(std::move(*record));
  }
  return list;
}

std::vector<Handoff> load_handoffs(const std::filesystem::path& file) {
  // Read at start before the first call is served: a list of hand-offs is small,
  // and a file past the page states' cap is skipped by its size, unread.
  const auto text = read_regular_file_if_any(file, kPageStateLimit);
  if (!text) {
    std::error_code ec;
    log_skipped_file(file.string(), std::filesystem::file_size(file, ec), text.error());
    return {};
  }
  if (!*text || !is_valid_utf8(**text)) return {};
  const auto& body = **text;
  auto list = parse_handoffs(body);
  if (!list) return {};
  for (Handoff& handoff : *list) {
    if (handoff.state == "resuming") {
      handoff.state = "error";
      handoff.error = kClosedWhileResuming;
    }
  }
  return std::move(*list);
}

std::optional<std::filesystem::path> request_path(std::string_view session_id) {
  if (!is_valid_session_id(session_id)) return std::nullopt;
  return host_korvane_dir() / "requests" / (std::string(session_id) + ".json");
}

bool hosted_in_extension(std::string_view session_id) {
  if (!is_valid_session_id(session_id)) return false;
  const auto record = read_json_file(host_korvane_dir() / "sessions" / (std::string(session_id) + ".json"));
  if (!record || !record->is_object()) return false;
  const json host = record->value("host", json());
  return host.is_object() && host.value("kind", json()) == "extension";
}

HandoffContext default_handoff_context(std::shared_ptr<Handoffs> handoffs, platform::Emitter* events) {
  HandoffContext ctx;
  ctx.handoffs = std::move(handoffs);
  ctx.events = events;
  ctx.data_dir = [] { return agent_host()->data_dir(); };
  return ctx;
}

void save_handoffs(const HandoffContext& ctx, const std::vector<Handoff>& list) {
  const std::string records = dump_compact(serialize_handoffs(list));
  if (auto data = ctx.data_dir ? ctx.data_dir() : std::nullopt) {
    (void)make_private_folder(*data);
    // A rename: a crash mid-write never leaves a torn list that loads as empty.
    (void)write_file_atomic(*data / "handoffs.json", records, *data / "handoffs.json.tmp");
  }
  if (ctx.events) ctx.events->emit_raw(events::kHandoffs, records, platform::EventTarget::all());
}

namespace {

void remove_quietly(const std::optional<std::filesystem::path>& path) {
  std::error_code ec;
  if (path) std::filesystem::remove(*path, ec);
}

// An editor panel still runs the session: Claude Code's per-process file names it
// and its process lives.
bool open_in_editor_panel(const std::string& session_id) {
  std::error_code ec;
  std::filesystem::directory_iterator it(host_claude_dir() / "sessions", ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (entry.path().extension() != ".json") continue;
    const auto file = read_json_file(entry.path());
    if (!file || !file->is_object()) continue;
    const json pid = file->value("pid", json());
    if (file->value("sessionId", json()) != session_id || !pid.is_number_integer()) continue;
    const auto value = pid.is_number_unsigned()
                           ? pid.get<std::uint64_t>()
                           : static_cast<std::uint64_t>(std::max<std::int64_t>(0, pid.get<std::int64_t>()));
    if (process_exists(value)) return true;
  }
  return false;
}

}  // namespace

std::expected<void, std::string> handoff_start(const HandoffContext& ctx, const std::string& session_id,
                                               const std::string& name, const std::string& cwd,
                                               const std::optional<std::string>& expect_from) {
  const auto request = request_path(session_id);
  if (!request) return std::unexpected(std::string("bad session id"));
  if (hosted_in_extension(session_id) && open_in_editor_panel(session_id)) {
    return std::unexpected(name +
                           " is still open in its editor's Claude Code panel, which can't hand it over: close its tab "
                           "there, then resume it here.");
  }
  // Read anew: a list from just before a close still shows the agent running, and
  // nothing may change in Claude Code's files to have it read again for a minute.
  const auto list = ctx.respawn.list_agents ? ctx.respawn.list_agents() : cli_agents_cache().get_new();
  if (!list) return std::unexpected(std::string("could not ask claude which sessions are running"));
  const json* agent = nullptr;
  if (list->is_array()) {
    for (const json& entry : *list) {
      if (entry.is_object() && entry.value("sessionId", json()) == session_id) {
        agent = &entry;
        break;
      }
    }
  }
  const std::string already = name + " is already running in Korvane.";
  std::string from;
  if (!agent || listed_as_ended(*agent)) {
    if (job_running(*list, session_id)) return std::unexpected(already);
    from = "ended";
  } else if (agent->value("kind", json()) == "interactive") {
    from = "terminal";
  } else {
    return std::unexpected(already);
  }
  if (expect_from && *expect_from != from) {
    return std::unexpected(from == "terminal" ? name + " is running in a terminal now."
                                              : name + " is not running in a terminal any more.");
  }

  const std::uint64_t now = ctx.respawn.clock->wall_ms();
  std::string state;
  if (from == "terminal") {
    if (auto made = make_private_folder(request->parent_path()); !made) return std::unexpected(made.error());
    ordered_json body = ordered_json::object();
    body["action"] = "handoff";
    body["at"] = now;
    const auto temp = request->parent_path() / ("." + request->filename().string() + ".tmp");
    if (auto written = write_file_atomic(*request, dump_compact(body), temp); !written) return written;
    state = "requested";
  } else {
    remove_quietly(request);
    state = "resuming";
  }
  {
    std::lock_guard lock(ctx.handoffs->mutex);
    auto& records = ctx.handoffs->list;
    std::erase_if(records, [&](const Handoff& h) { return h.session_id == session_id; });
    records.push_back(Handoff{session_id, name, cwd, now, state, std::nullopt, from});
    save_handoffs(ctx, records);
  }
  if (from == "ended") spawn_handoff_worker(ctx, session_id, name, cwd);
  return {};
}

void handoff_cancel(const HandoffContext& ctx, const std::string& session_id) {
  remove_quietly(request_path(session_id));
  std::lock_guard lock(ctx.handoffs->mutex);
  std::erase_if(ctx.handoffs->list, [&](const Handoff& h) { return h.session_id == session_id; });
  save_handoffs(ctx, ctx.handoffs->list);
}

ordered_json handoff_list(const HandoffContext& ctx) {
  std::vector<Handoff> copy;
  {
    std::lock_guard lock(ctx.handoffs->mutex);
    copy = ctx.handoffs->list;
  }
  return serialize_handoffs(copy);
}

void handoff_worker(const HandoffContext& ctx, const std::string& session_id, const std::string& name,
                    const std::string& cwd) {
  const auto result = respawn_session(session_id, name, cwd, ctx.respawn);
  std::lock_guard lock(ctx.handoffs->mutex);
  auto& records = ctx.handoffs->list;
  if (!result) {
    auto it =
        std::find_if(records.begin(), records.end(), [&](const Handoff& h) { return h.session_id == session_id; });
    if (it != records.end()) {
      it->state = "error";
      it->error = result.error();
    }
  } else {
    std::erase_if(records, [&](const Handoff& h) { return h.session_id == session_id; });
    remove_quietly(request_path(session_id));
    if (*result != session_id) {
      retire_session(session_id, cwd, ctx.respawn);
      move_queue_or_log(host_korvane_dir() / "queue", session_id, *result);
    }
    if (ctx.events) ctx.events->emit(events::kHandoffDone, json{{"from", session_id}, {"to", *result}});
  }
  save_handoffs(ctx, records);
}

void spawn_handoff_worker(const HandoffContext& ctx, const std::string& session_id, const std::string& name,
                          const std::string& cwd) {
  if (ctx.spawn_worker) {
    ctx.spawn_worker(session_id, name, cwd);
    return;
  }
  start_detached_or_log("the handoff of " + session_id,
                        [ctx, session_id, name, cwd] { handoff_worker(ctx, session_id, name, cwd); });
}

}  // namespace korvane
