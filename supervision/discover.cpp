#include "supervision/discover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <set>

#include "agents/agent_list.h"
#include "agents/host.h"
#include "app/session_files.h"
#include "base/environment.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/json_access.h"
#include "base/text.h"
#include "base/threads.h"
#include "supervision/agents_poll.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTailBytes = 256 * 1024;
constexpr std::size_t kLongTailBytes = 4 * 1024 * 1024;
constexpr std::int64_t kPluginFreshMs = 89'999;
constexpr std::int64_t kCandidateMaxAgeMs = 43'200'000;
constexpr std::int64_t kWorkingRecentMs = 600'000;

bool array_has_type(const json& content, std::string_view type) {
  if (!content.is_array()) return false;
  return std::any_of(content.begin(), content.end(),
                     [&](const json& part) { return member_or_empty(part, "type") == type; });
}

std::optional<std::string> content_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return std::nullopt;
  for (const json& part : content) {
    if (part.is_object() && member_or_empty(part, "type") == "text") {
      auto text = part.find("text");
      if (text != part.end() && text->is_string()) return text->get<std::string>();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> mtime_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

std::string project_of(const std::string& cwd) {
  std::string trimmed = cwd;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string name = lossy_utf8(fs::path(trimmed).filename().string());
  return name.empty() || name == "." || name == ".." ? cwd : name;
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

struct Resolved {
  fs::path transcript;
  std::int64_t modified = 0;
  std::uint32_t pid = 0;
};

// The session id a process names on its command line after -r, --resume or
// --session-id (at least 32 bytes).
std::optional<std::string> command_line_session(const std::string& command) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  std::string current;
  while (pos < command.size()) {
    const std::size_t start = pos;
    if (is_white_space(next_char(command, pos))) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(command, start, pos - start);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "-r" || words[i] == "--resume" || words[i] == "--session-id") {
      if (words[i + 1].size() < 32) return std::nullopt;
      return words[i + 1];
    }
  }
  return std::nullopt;
}

}  // namespace

SessionTail read_session_tail(const fs::path& transcript, std::size_t bytes) {
  SessionTail tail;
  bool decided = false;
  const std::string text = read_file_tail(transcript, bytes).value_or("");
  const auto lines = split_lines(text);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    auto line = parse_strict(*it);
    if (!line || !line->is_object()) continue;
    if (is_true(*line, "isSidechain") || is_true(*line, "isMeta")) continue;
    if (!tail.branch) {
      const std::string branch = member_or_empty(*line, "gitBranch");
      if (!branch.empty()) tail.branch = branch;
    }
    const std::string type = member_or_empty(*line, "type");
    const json content = line->value(json::json_pointer("/message/content"), json());
    const bool tool_result = array_has_type(content, "tool_result");
    if (!decided) {
      if (type == "user") {
        tail.working = decided = true;
      } else if (type == "assistant") {
        tail.working = array_has_type(content, "tool_use");
        decided = true;
      }
    }
    if (!tail.last_prompt && type == "user" && !tool_result) {
      if (auto text = content_text(content); text && !trim_start(*text).starts_with("<")) {
        tail.last_prompt = clip_text(*text, 120);
      }
    }
    if (!tail.last_reply && type == "assistant") {
      if (auto text = content_text(content); text && !trim(*text).empty()) tail.last_reply = clip_text(*text, 200);
    }
    if (tail.branch && tail.last_prompt && tail.last_reply && decided) break;
  }
  return tail;
}

bool plugin_installed(const fs::path& claude_dir) {
  const auto installed = read_json_file(claude_dir / "plugins" / "installed_plugins.json");
  bool ok = installed && installed->is_object() && installed->contains("plugins") &&
            (*installed)["plugins"].is_object() && (*installed)["plugins"].contains("korvane@korvane");
  if (!ok) return false;
  const auto settings = read_json_file(claude_dir / "settings.json");
  if (!settings) return true;
  const json enabled = settings->value(json::json_pointer("/enabledPlugins/korvane@korvane"), json());
  return !(enabled.is_boolean() && !enabled.get<bool>());
}

ordered_json scan_sessions(const DiscoveryInputs& in) {
  const auto now = static_cast<std::int64_t>(in.clock->wall_ms());
  ordered_json out = ordered_json::object();
  if (in.preview) {
    out["pluginInstalled"] = !in.no_plugin;
    out["sessions"] = ordered_json::array();
    if (in.unplugged) {
      ordered_json demo = ordered_json::object();
      demo["sessionId"] = "0000ff01-0000-4000-8000-0000000000ff";
      demo["cwd"] = "/Users/tovel/code/billing";
      demo["project"] = "billing";
      demo["branch"] = "fix/invoice-rounding";
      demo["status"] = "working";
      demo["lastPrompt"] = "Round invoice totals per line, not per invoice";
      demo["lastReply"] = nullptr;
      demo["updatedAt"] = now - 4000;
      demo["via"] = "VS Code";
      out["sessions"].push_back(std::move(demo));
    }
    return out;
  }
  out["pluginInstalled"] = plugin_installed(in.claude_dir);

  const ProcessTable table = in.process_table();
  std::vector<const ClaudeProcess*> interactive;
  for (const auto& row : table.rows) {
    if (is_interactive_claude(row.command)) interactive.push_back(&row);
  }
  std::map<std::uint32_t, std::string> folders;
  if (!interactive.empty()) {
    std::vector<std::uint32_t> pids;
    for (const auto* p : interactive) pids.push_back(p->pid);
    folders = in.working_folders(pids);
  }

  // Folders in order of first appearance; processes keep table order.
  std::vector<std::pair<std::string, std::vector<const ClaudeProcess*>>> by_folder;
  for (const auto* p : interactive) {
    auto f = folders.find(p->pid);
    if (f == folders.end()) continue;
    auto it = std::find_if(by_folder.begin(), by_folder.end(), [&](const auto& e) { return e.first == f->second; });
    if (it == by_folder.end()) {
      by_folder.push_back({f->second, {}});
      it = by_folder.end() - 1;
    }
    it->second.push_back(p);
  }

  // The records and the agent list matter only to folders where Claude Code
  // runs by hand: without one, the records are not walked at all.
  std::vector<std::pair<std::string, std::string>> recent;  // (session id, cwd)
  std::set<std::string> plugin_set;
  std::set<std::string> agents_set;
  if (!by_folder.empty()) {
    const auto records = in.korvane_sessions();
    for (const auto& shared : *records) {
      const json& record = shared->value;
      if (!record.is_object()) continue;
      auto updated = record.find("updatedAt");
      if (updated == record.end() || !updated->is_number()) continue;
      const auto at = static_cast<std::int64_t>(updated->get<double>());
      const auto id = record.find("sessionId");
      const auto cwd = record.find("cwd");
      if (now - at > kPluginFreshMs || id == record.end() || !id->is_string() || cwd == record.end() ||
          !cwd->is_string()) {
        continue;
      }
      recent.emplace_back(id->get<std::string>(), cwd->get<std::string>());
      plugin_set.insert(id->get<std::string>());
    }
    if (auto agents = in.list_agents(); agents && agents->is_array()) {
      for (const json& agent : *agents) {
        if (agent.is_object() && agent.contains("sessionId") && agent["sessionId"].is_string()) {
          agents_set.insert(agent["sessionId"].get<std::string>());
        }
      }
    }
  }
  std::map<std::uint32_t, bool> busy;
  std::vector<ordered_json> entries;
  for (const auto& [cwd, processes] : by_folder) {
    std::vector<Resolved> resolved;
    std::vector<const ClaudeProcess*> unresolved;
    for (const auto* p : processes) {
      const auto file = read_json_file(in.claude_dir / "sessions" / (std::to_string(p->pid) + ".json"));
      if (file && file->is_object() && (*file)["pid"].is_number_integer() && !(*file)["pid"].is_number_float() &&
          (*file)["pid"].get<std::int64_t>() == static_cast<std::int64_t>(p->pid) && (*file)["sessionId"].is_string()) {
        const std::string id = (*file)["sessionId"];
        if ((*file)["status"].is_string()) busy[p->pid] = (*file)["status"] == "busy";
        if (!is_valid_session_id(id)) continue;
        if (auto transcript = find_transcript(id, cwd, in.claude_dir)) {
          if (auto at = mtime_ms(*transcript)) resolved.push_back({*transcript, *at, p->pid});
        }
        continue;
      }
      const auto id = command_line_session(p->command);
      std::optional<fs::path> transcript;
      if (id && is_valid_session_id(*id)) transcript = find_transcript(*id, cwd, in.claude_dir);
      const auto at = transcript ? mtime_ms(*transcript) : std::nullopt;
      if (at) {
        resolved.push_back({*transcript, *at, p->pid});
      } else {
        unresolved.push_back(p);
      }
    }

    // Guess transcripts for the unresolved processes, newest first.
    std::vector<Resolved> guessed;
    std::size_t covered = 0;
    for (const auto& [id, record_cwd] : recent) {
      if (record_cwd == cwd && (agents_set.empty() || !agents_set.contains(id))) ++covered;
    }
    const std::size_t wanted = covered >= unresolved.size() ? 0 : unresolved.size() - covered;
    if (wanted > 0) {
      std::vector<Resolved> candidates;
      std::error_code ec;
      const fs::path dir = in.claude_dir / "projects" / project_folder_name(cwd);
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".jsonl" || path.stem().empty()) continue;
        if (plugin_set.contains(lossy_utf8(path.stem().string()))) continue;
        const auto at = mtime_ms(path);
        if (!at || now - *at >= kCandidateMaxAgeMs) continue;
        candidates.push_back({path, *at, 0});
      }
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const Resolved& a, const Resolved& b) { return a.modified > b.modified; });
      if (candidates.size() > wanted) candidates.resize(wanted);
      std::erase_if(candidates, [&](const Resolved& c) {
        return std::any_of(resolved.begin(), resolved.end(), [&](const Resolved& r) {
          return r.transcript.lexically_normal() == c.transcript.lexically_normal();
        });
      });
      for (std::size_t i = 0; i < candidates.size() && i < unresolved.size(); ++i) {
        guessed.push_back({candidates[i].transcript, candidates[i].modified, unresolved[i]->pid});
      }
    }

    for (const auto* list : {&resolved, &guessed}) {
      for (const Resolved& r : *list) {
        const std::string stem = r.transcript.stem().string();
        if (!is_valid_utf8(stem) || plugin_set.contains(stem)) continue;
        SessionTail tail = read_session_tail(r.transcript, kTailBytes);
        if (!tail.last_prompt) tail = read_session_tail(r.transcript, kLongTailBytes);
        bool working;
        if (auto b = busy.find(r.pid); b != busy.end()) {
          working = b->second;
        } else {
          working = tail.working && now - r.modified < kWorkingRecentMs;
        }
        const ClaudeProcess* process = table.find(r.pid);
        ordered_json entry = ordered_json::object();
        entry["sessionId"] = stem;
        entry["cwd"] = cwd;
        entry["project"] = project_of(cwd);
        entry["branch"] = optional_text(tail.branch);
        entry["status"] = working ? "working" : "idle";
        entry["lastPrompt"] = optional_text(tail.last_prompt);
        entry["lastReply"] = optional_text(tail.last_reply);
        entry["updatedAt"] = r.modified;
        entry["via"] = process ? host_application(*process, table) : std::string("Terminal");
        entries.push_back(std::move(entry));
      }
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const ordered_json& a, const ordered_json& b) {
    const auto& pa = a["project"].get_ref<const std::string&>();
    const auto& pb = b["project"].get_ref<const std::string&>();
    if (pa != pb) return pa < pb;
    return a["updatedAt"].get<std::int64_t>() > b["updatedAt"].get<std::int64_t>();
  });
  out["sessions"] = ordered_json(entries);
  return out;
}

namespace {

// The scan on a thread of its own; none when it does not finish in time.
std::optional<ordered_json> scan_within(const DiscoveryInputs& in) {
  auto done = std::make_shared<std::promise<ordered_json>>();
  auto result = done->get_future();
  const bool started = start_detached_or_log("the session scan", [in, done] {
    try {
      done->set_value(scan_sessions(in));
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  if (!started) return std::nullopt;
  if (result.wait_for(in.scan_limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace

ordered_json DiscoveryCache::get(const DiscoveryInputs& in) {
  std::lock_guard lock(mutex_);
  const auto now = in.clock->monotonic();
  if (at_ && now >= *at_ && now - *at_ < kKeepFor) return result_;
  auto scanned = scan_within(in);
  if (!scanned) return at_ ? result_ : discovery_fallback();
  result_ = std::move(*scanned);
  at_ = in.clock->monotonic();
  return result_;
}

DiscoveryInputs default_discovery_inputs() {
  DiscoveryInputs in;
  in.claude_dir = host_claude_dir();
  in.process_table = [] { return read_proc_table(); };
  in.working_folders = [](const std::vector<std::uint32_t>& pids) { return proc_working_folders(pids); };
  // The poll's list while nothing it reports changed: claude costs a second a run.
  in.list_agents = [] { return settled_or_listed_agents(); };
  in.korvane_sessions = [dir = in.claude_dir] { return session_cache().listing(dir, system_clock()); };
  in.preview = host_preview();
  in.no_plugin = env_present("KORVANE_NO_PLUGIN");
  in.unplugged = env_present("KORVANE_UNPLUGGED");
  return in;
}

ordered_json discover_sessions() {
  static DiscoveryCache cache;
  return cache.get(default_discovery_inputs());
}

ordered_json discovery_fallback() {
  ordered_json out = ordered_json::object();
  out["pluginInstalled"] = true;
  out["sessions"] = ordered_json::array();
  return out;
}

}  // namespace korvane
