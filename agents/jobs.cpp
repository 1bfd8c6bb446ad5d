/*
 * Connects session ids, which change when a job respawns, to the job that runs them.
 * supersession_links() reads the plugin's records, session_chain() walks them back from a session
 * to its oldest predecessor, and the matching functions look for that chain in an agent list. The
 * last element of the chain matters most, because a job's short id is the beginning of its first
 * session's id. Separately, parse_backgrounded_id() finds the id in the output of a start, and
 * wait_for_job() turns such an id into a session id.
 */
#include "agents/jobs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "agents/agent_list.h"
#include "agents/host.h"
#include "base/ids.h"
#include "base/json_access.h"
#include "base/text.h"

namespace korvane {
namespace {

// An entry without a "kind" counts as background; only an explicit "interactive" is excluded.
bool is_background(const json& entry) {
  const auto* kind = string_member(entry, "kind");
  return !(kind && *kind == "interactive");
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// An "id" of at least 8 characters that `oldest` begins with: the job's first id.
bool prefixes(const std::string& id, const std::string& oldest) {
  // "1a2b3c4d" matches "1a2b3c4d-0000-…", while the seven characters "1a2b3c4" are too short to
  // match anything.
  return id.size() >= 8 && id.size() <= oldest.size() && oldest.compare(0, id.size(), id) == 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> supersession_links() {
  std::vector<std::pair<std::string, std::string>> links;
  std::error_code ec;
  std::filesystem::directory_iterator it(host_korvane_dir() / "sessions", ec);
  // A sessions folder that does not exist yet simply means no links.
  if (ec) return links;
  for (const auto& entry : it) {
    if (entry.path().extension() != ".json") continue;
    const auto record = read_json_file(entry.path());
    if (!record) continue;
    const auto* id = string_member(*record, "sessionId");
    const auto* by = string_member(*record, "supersededBy");
    if (id && by) links.emplace_back(*id, *by);
  }
  return links;
}

// A link {id, by} says that `by` replaced `id`, so the walk looks for links whose `by` is the
// current end of the chain. From C, with {A, B} and {B, C}, it appends B and then A.
std::vector<std::string> session_chain_from(const std::string& session_id,
                                            const std::vector<std::pair<std::string, std::string>>& links) {
  std::vector<std::string> chain{session_id};
  bool added = true;
  while (added) {
    added = false;
    for (const auto& [id, by] : links) {
      // The contains() check is what ends the walk when the links form a cycle.
      if (by == chain.back() && !contains(chain, id)) {
        chain.push_back(id);
        added = true;
        // The end of the chain has changed, so the scan starts over; the next link may stand
        // earlier in the list. If two sessions name the same successor, the first one listed is
        // followed.
        break;
      }
    }
  }
  return chain;
}

std::vector<std::string> session_chain(const std::string& session_id) {
  return session_chain_from(session_id, supersession_links());
}

std::optional<BackgroundJob> job_from_entry(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto* session = string_member(entry, "sessionId");
  if (!session) return std::nullopt;
  BackgroundJob job;
  if (const auto* id = string_member(entry, "id")) {
    job.id = *id;
  } else {
    // Without an "id" the first eight characters of the session id stand in for it.
    job.id = take_chars(*session, 8);
  }
  job.session_id = *session;
  if (const auto* name = string_member(entry, "name")) job.name = *name;
  return job;
}

std::optional<BackgroundJob> find_background_job(const json& list, const std::vector<std::string>& chain) {
  if (!list.is_array() || list.empty() || chain.empty()) return std::nullopt;
  // The chain is the outer loop, so a newer session wins over an older one wherever they stand in
  // the list.
  for (const auto& id : chain) {
    for (const auto& entry : list) {
      if (!entry.is_object() || !is_background(entry)) continue;
      const auto* session = string_member(entry, "sessionId");
      if (session && *session == id) return job_from_entry(entry);
    }
  }
  // Reached only when no session id matched directly. Only the oldest session can share its
  // beginning with the job's id.
  const std::string& oldest = chain.back();
  for (const auto& entry : list) {
    if (!entry.is_object() || !is_background(entry)) continue;
    const auto* id = string_member(entry, "id");
    if (id && prefixes(*id, oldest)) return job_from_entry(entry);
  }
  return std::nullopt;
}

bool chain_has_job(const json& list, const std::string& session_id) {
  if (!list.is_array()) return false;
  const auto chain = session_chain(session_id);
  // Looser than find_background_job: here an interactive entry with a session of the chain counts
  // too.
  for (const auto& entry : list) {
    const auto* session = string_member(entry, "sessionId");
    if (session && contains(chain, *session)) return true;
  }
  return find_background_job(list, chain).has_value();
}

bool job_running(const json& list, const std::string& session_id) {
  if (!list.is_array()) return false;
  const auto chain = session_chain(session_id);
  const std::string& oldest = chain.back();
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const auto* session = string_member(entry, "sessionId");
    const auto* id = string_member(entry, "id");
    const std::string session_text = session ? *session : std::string();
    // A missing id becomes empty text, which prefixes() rejects as too short.
    const std::string id_text = id ? *id : std::string();
    if (!contains(chain, session_text) && !prefixes(id_text, oldest)) continue;
    // Goes on instead of answering false, since a later entry of the same chain may still be
    // running.
    if (listed_as_ended(entry)) continue;
    const auto pid = entry.find("pid");
    // Any non-null pid counts, even 0; the process itself is not checked.
    if (pid != entry.end() && !pid->is_null()) return true;
  }
  return false;
}

bool listed_as_ended(const json& entry) {
  const auto* state = entry.is_object() ? string_member(entry, "state") : nullptr;
  return state && (*state == "stopped" || *state == "failed");
}

std::optional<std::string> parse_backgrounded_id(std::string_view output) {
  static constexpr std::string_view kDot = "\xC2\xB7";  // U+00B7 MIDDLE DOT
  for (const std::string_view raw : split_lines(output)) {
    // Terminal control sequences: ESC '[' up to and including the next ASCII letter.
    std::string line;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[j]))) ++j;
        // An unfinished sequence swallows the rest of the line.
        if (j >= raw.size()) break;
        // j stands on the closing letter, and the loop's ++i then steps past it.
        i = j;
        continue;
      }
      line += raw[i];
    }
    const std::string text = trim(lossy_utf8(line));
    static constexpr std::string_view kWord = "backgrounded";
    // The word must open the trimmed line, so a mention further along does not count.
    if (text.compare(0, kWord.size(), kWord) != 0) continue;
    const std::string_view rest = std::string_view(text).substr(kWord.size());
    const std::size_t dot = rest.find(kDot);
    if (dot == std::string_view::npos) continue;
    // For "backgrounded · 1a2b3c4d · name" this leaves " 1a2b3c4d · name"; cutting at the next dot
    // and trimming gives "1a2b3c4d".
    std::string_view after = rest.substr(dot + kDot.size());
    const std::size_t next = after.find(kDot);
    if (next != std::string_view::npos) after = after.substr(0, next);
    const std::string candidate = trim(after);
    const bool usable = !candidate.empty() && std::all_of(candidate.begin(), candidate.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    // An unusable candidate does not end the search; later lines are still tried.
    if (usable) return candidate;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> wait_for_job(const std::string& job_id, const Clock& clock,
                                                     const std::function<std::optional<json>()>& list_agents) {
  const auto start = clock.monotonic();
  while (true) {
    // Checked before each look, so the limit does not interrupt a listing that is already under
    // way.
    if (clock.monotonic() - start >= std::chrono::seconds(30)) {
      return std::unexpected(
          fmt::format("claude started it as {}, but that session did not show up within 30 s.", job_id));
    }
    const auto list = list_agents ? list_agents() : list_cli_agents();
    // A failed listing is treated like one without the job: wait and look again.
    if (list && list->is_array()) {
      for (const auto& entry : *list) {
        const auto* session = string_member(entry, "sessionId");
        if (!session) continue;
        const auto* id = string_member(entry, "id");
        // job_id must not be empty, because every session id starts with an empty text.
        if ((id && *id == job_id) || session->starts_with(job_id)) return *session;
      }
    }
    clock.sleep_for(std::chrono::seconds(1));
  }
}

std::optional<json> job_state(const std::string& job_id) {
  // The id comes from claude's list; only a plain name becomes a path.
  if (!is_valid_session_id(job_id)) return std::nullopt;
  return read_json_file(host_claude_dir() / "jobs" / job_id / "state.json");
}

std::optional<std::string> job_folder(const std::string& job_id) {
  const auto state = job_state(job_id);
  if (!state || !state->is_object()) return std::nullopt;
  const auto* cwd = string_member(*state, "cwd");
  std::error_code ec;
  // The error_code overload keeps a failing lookup from throwing; the folder then counts as
  // absent.
  if (!cwd || cwd->empty() || !std::filesystem::is_directory(*cwd, ec)) return std::nullopt;
  return *cwd;
}

}  // namespace korvane
