/*
 * Keeps a list of agents in codex.json and works out what each is doing from small per-agent files
 * that a hook script writes. codex_new and codex_remove load, edit and save the list under one
 * mutex; codex_list reads it without that lock and joins it with the open terminals and the latest
 * hook event. On the way codex_list copies the session id and the last reply out of the event into
 * files of their own, since the next event overwrites it, and builds the command line from the
 * recorded session. The script is installed before agents are listed, because every command line
 * names it.
 */
#include "agents/codex.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "agents/claude_runs.h"
#include "agents/host.h"
#include "agents/worktrees.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/json_access.h"
#include "base/os_error.h"
#include "base/text.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// codex.json is read, changed and written by codex_new and codex_remove one at a
// time, so two at once lose nothing; it also hands out the creation times, so
// ids stay unique.
struct CodexList {
  // Held from load to save: two callers that loaded the same list would otherwise each write it
  // back without the other's change.
  std::mutex mutex;
  // Highest creation time handed out by this process. It starts at 0 on each run, so ids from
  // earlier runs are caught by codex_new's search of the stored list instead.
  std::uint64_t last_created = 0;
};
CodexList& codex_list_lock() {
  static CodexList list;
  return list;
}

// Folds every read failure into "no text", so a missing file and an unreadable one look the same
// to the callers.
std::optional<std::string> read_text(const fs::path& path) {
  auto text = read_regular_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// stat follows symbolic links, so a link to a program counts, while a folder that happens to be
// called codex does not.
bool regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The inside of a TOML basic string.
std::string toml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative, pass the
    // test for control characters and be escaped. Bytes from 0x80 up are copied as they are.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{:04X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

// The last component of a folder as a name, none for "/", "." and "..".
std::optional<std::string> folder_name(std::string path) {
  // Strips trailing "/" and "/." in any mix: "/a/b/./" becomes "/a/b/.", then "/a/b", which gives
  // "b". The size checks stop before "/" and "/." are eaten up; those two end without a name
  // below.
  while (true) {
    if (path.size() > 1 && path.back() == '/') {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      break;
    }
  }
  const std::string name = fs::path(path).filename().string();
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  return name;
}

// One event file, decoded. at is in seconds, as the script's date +%s writes it, and stays 0 when
// the file has no usable time; payload stays null when there is none.
struct HookEvent {
  std::string event;
  std::uint64_t at = 0;
  json payload;
};

// The id is checked before it becomes part of a file name. A file without a text "event" counts as
// no event at all, even if it has a time; a missing "at" or "payload" just leaves the default.
std::optional<HookEvent> read_hook_event(const std::string& agent_id) {
  if (!is_valid_session_id(agent_id)) return std::nullopt;
  const auto text = read_text(codex_dir() / (agent_id + ".json"));
  if (!text) return std::nullopt;
  const auto doc = parse_whole_json(trim(lossy_utf8(*text)));
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto event = doc->find("event");
  if (event == doc->end() || !event->is_string()) return std::nullopt;
  HookEvent hook;
  hook.event = event->get<std::string>();
  if (const auto at = doc->find("at"); at != doc->end() && at->is_number_unsigned()) hook.at = at->get<std::uint64_t>();
  if (const auto payload = doc->find("payload"); payload != doc->end()) hook.payload = *payload;
  return hook;
}

// Runs on every codex_list, so it compares the text first and writes just when it differs. A
// script edited on disk or left by another build is thereby replaced at the next listing.
std::expected<void, std::string> install_hook_script() {
  const fs::path hook = codex_hook_path();
  if (const auto text = read_text(hook); text && *text == codex_hook_script()) return {};
  if (auto made = make_private_folder(hook.parent_path()); !made) return std::unexpected(made.error());
  fs::path temp = hook;
  temp += ".tmp";
  // Codex may run the script at any moment: it is replaced whole, never rewritten in place.
  return write_file_atomic(hook, codex_hook_script(), temp, 0755);
}

}  // namespace

fs::path codex_dir() { return host_korvane_dir() / "codex"; }
fs::path codex_hook_path() { return host_korvane_dir() / "bin" / "codex-hook"; }

// The script checks the id and the event name before using them: the id becomes a file name, and
// the event goes unescaped into the JSON. The payload is pasted in raw, with null for empty input.
// Writing to a .tmp file and moving it means read_hook_event finds a whole event, never half of
// one. Refused calls still drain stdin and exit 0.
const std::string& codex_hook_script() {
  static const std::string script =
      "#!/bin/sh\n"
      "# Korvane: a Codex hook event ($1: event name) of the agent $KORVANE_CODEX_AGENT names.\n"
      "id=\"$KORVANE_CODEX_AGENT\"\n"
      "# Run outside an agent's terminal, or named oddly: nothing to write, nowhere else to write it.\n"
      "case \"$id\" in ''|*[!A-Za-z0-9_-]*) cat >/dev/null; exit 0 ;; esac\n"
      "case \"$1\" in ''|*[!A-Za-z]*) cat >/dev/null; exit 0 ;; esac\n"
      "dir=\"${CLAUDE_CONFIG_DIR-$HOME/.claude}/korvane/codex\"\n"
      "(umask 077 && mkdir -p \"$dir\")\n"
      "payload=$(cat)\n"
      "[ -n \"$payload\" ] || payload=null\n"
      "printf '{\"event\":\"%s\",\"at\":%s,\"payload\":%s}\\n' \"$1\" \"$(date +%s)\" \"$payload\" > "
      "\"$dir/$id.json.tmp\" && mv \"$dir/$id.json.tmp\" \"$dir/$id.json\"\n";
  return script;
}

// One bad entry fails the whole list instead of being skipped. createdAt must be an unsigned
// integer, so -1 is refused. A prompt may be absent or null, but any other non-text value is an
// error.
std::expected<std::vector<CodexAgent>, std::string> parse_codex_agents(std::string_view text) {
  const auto doc = parse_strict(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_array()) return std::unexpected(std::string("codex.json is not a list"));
  std::vector<CodexAgent> agents;
  for (const auto& item : *doc) {
    if (!item.is_object()) return std::unexpected(std::string("an agent is not a map"));
    // Returns a pointer into doc, not a copy, and null for a missing or non-text member, so one
    // test below covers both faults.
    auto text_of = [&](const char* key) -> const std::string* {
      const auto it = item.find(key);
      return it != item.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const auto* id = text_of("id");
    const auto* name = text_of("name");
    const auto* cwd = text_of("cwd");
    const auto created = item.find("createdAt");
    if (!id || !name || !cwd || created == item.end() || !created->is_number_unsigned()) {
      return std::unexpected(std::string("an agent lacks a field"));
    }
    CodexAgent agent{*id, *name, *cwd, created->get<std::uint64_t>(), std::nullopt};
    if (const auto prompt = item.find("prompt"); prompt != item.end() && !prompt->is_null()) {
      if (!prompt->is_string()) return std::unexpected(std::string("a prompt is not text"));
      agent.prompt = prompt->get<std::string>();
    }
    agents.push_back(std::move(agent));
  }
  return agents;
}

namespace {

// An agent's stored fields, as codex.json keeps them and the status list shows them.
template <class Json>
Json agent_fields(const CodexAgent& agent) {
  Json item = Json::object();
  item["id"] = agent.id;
  item["name"] = agent.name;
  item["cwd"] = agent.cwd;
  item["createdAt"] = agent.created_at;
  item["prompt"] = agent.prompt ? Json(*agent.prompt) : Json(nullptr);
  return item;
}

}  // namespace

// ordered_json keeps members in the order agent_fields adds them; plain json would sort them by
// key and change the file's layout.
std::string codex_agents_text(const std::vector<CodexAgent>& agents) {
  ordered_json list = ordered_json::array();
  for (const auto& agent : agents) list.push_back(agent_fields<ordered_json>(agent));
  return dump_pretty(list);
}

std::vector<CodexAgent> load_codex_agents() {
  const auto data = agent_host()->data_dir();
  if (!data) return {};
  const auto text = read_text(*data / "codex.json");
  if (!text) return {};
  auto agents = parse_codex_agents(*text);
  return agents ? std::move(*agents) : std::vector<CodexAgent>{};
}

// Preview reports success without writing, so codex_new still returns an id there although the
// agent will not show up in the list.
std::expected<void, std::string> save_codex_agents(const std::vector<CodexAgent>& agents) {
  const auto host = agent_host();
  if (host->preview()) return {};
  const auto data = host->data_dir();
  if (!data) return std::unexpected(std::string("no app data dir"));
  if (auto made = make_private_folder(*data); !made) return std::unexpected(made.error());
  return write_file_atomic(*data / "codex.json", codex_agents_text(agents), *data / "codex.json.tmp");
}

namespace {

// The text is not trimmed, unlike the session id: codex_list compares it with the new reply to
// decide whether to write, and a trimmed copy would differ each time for a reply that ends in a
// newline.
std::optional<std::string> codex_kept_reply(const std::string& agent_id) {
  if (!is_valid_session_id(agent_id)) return std::nullopt;
  auto text = read_text(codex_dir() / (agent_id + ".reply"));
  if (!text) return std::nullopt;
  return lossy_utf8(*text);
}

}  // namespace

// A blank file counts as no session; otherwise codex_argv would ask to resume an empty id.
std::optional<std::string> codex_session_id(const std::string& agent_id) {
  if (!is_valid_session_id(agent_id)) return std::nullopt;
  const auto text = read_text(codex_dir() / (agent_id + ".session"));
  if (!text) return std::nullopt;
  std::string id = trim(lossy_utf8(*text));
  if (id.empty()) return std::nullopt;
  return id;
}

std::string codex_hook_option(const fs::path& hook, const std::string& event) {
  // Quoted for the shell that runs the command first, then escaped for the TOML
  // string that carries it: any folder name reaches the shell as one word.
  const std::string command = shell_single_quote(lossy_utf8(hook.string())) + " " + event;
  // Doubled braces are fmt's way to print one. For the hook /a/b and the event Stop this gives
  // hooks.Stop=[{hooks=[{type="command",command="'/a/b' Stop",timeout=10}]}].
  return fmt::format("hooks.{}=[{{hooks=[{{type=\"command\",command=\"{}\",timeout=10}}]}}]", event,
                     toml_escape(command));
}

// A recorded session wins over the prompt, so resuming does not send the first prompt again. The
// seven events take 14 arguments after "codex"; a prompt makes 16 in all, a resume 17.
std::vector<std::string> codex_argv(const CodexAgent& agent, const fs::path& hook,
                                    const std::optional<std::string>& session_id) {
  std::vector<std::string> argv{"codex"};
  for (const char* event : kCodexHookEvents) {
    argv.push_back("-c");
    argv.push_back(codex_hook_option(hook, event));
  }
  if (session_id) {
    argv.push_back("resume");
    argv.push_back(*session_id);
  } else if (agent.prompt && !trim(*agent.prompt).empty()) {
    argv.push_back(*agent.prompt);
  }
  return argv;
}

std::expected<std::string, std::string> codex_worktree(const fs::path& folder, const std::string& name) {
  const auto top = run_tool(folder, "git", {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(std::string("A worktree needs a folder in a git repository."));
  const fs::path root = *top;
  const std::string slug = slugify(name);
  if (slug.empty()) return std::unexpected(std::string(kEmptyWorktreeName));
  const fs::path path = worktree_path(root, slug);
  const std::string last = path.filename().string();
  // The branch follows the folder worktree_path chose, not the slug, so the two match when they
  // differ: folder my-tree-2 for the slug my-tree gets kv/my-tree-2.
  const std::string branch = "kv/" + (last.empty() || last == "." || last == ".." ? slug : last);
  // --end-of-options makes git take the path as a path even if it starts with a dash.
  if (auto added = run_tool(root, "git", {"worktree", "add", "-b", branch, "--end-of-options", path.string()});
      !added) {
    return std::unexpected(added.error());
  }
  return path.string();
}

// Walks the PATH of the login shell, not that of this process. For "/a:/b" start goes 0, 3, 6 and
// the loop ends as 6 passes the length 5. With <= a trailing colon still yields its last, empty
// entry, which looks in the current folder.
CommandResult codex_available() {
  const std::string path = agent_host()->login_shell_path();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const fs::path entry = path.substr(start, end - start);
    for (const char* name : {"codex", "codex.exe", "codex.cmd"}) {
      if (regular_file_at(entry / name)) return true;
    }
    start = end + 1;
  }
  return false;
}

CommandResult codex_list(Ptys& ptys) {
  // Without the script the command lines would point at a missing hook, so a failed install
  // answers with an empty list rather than an error.
  if (!install_hook_script()) return json::array();
  const auto keys = ptys.keys();
  const fs::path hook = codex_hook_path();
  ordered_json answer = ordered_json::array();
  for (const auto& agent : load_codex_agents()) {
    const bool running = std::find(keys.begin(), keys.end(), agent.id) != keys.end();
    const auto hook_event = read_hook_event(agent.id);
    const json payload = hook_event ? hook_event->payload : json(nullptr);

    // Recorded before argv is built further down, so the first listing after a SessionStart
    // already offers the resume. The comparison spares a write on every later listing.
    if (const auto* session = string_member(payload, "session_id")) {
      if (codex_session_id(agent.id) != *session) {
        // A failed write only means the next command line starts a new conversation.
        (void)write_file_atomic(codex_dir() / (agent.id + ".session"), *session);
      }
    }

    // The last event counts just while a terminal is open under the agent's id; after that the
    // status is "ended" whatever the event says. Events not named here, or none at all, read as
    // "idle".
    std::string status = "ended";
    if (running) {
      const std::string event = hook_event ? hook_event->event : std::string();
      if (event == "UserPromptSubmit" || event == "PreToolUse" || event == "PostToolUse") {
        status = "working";
      } else if (event == "PermissionRequest") {
        status = "waiting";
      } else {
        status = "idle";
      }
    }
    json waiting = nullptr;
    // Does not depend on running: an agent that ended during a permission request still shows what
    // it asked for. The tool's description is preferred, then its name.
    if (hook_event && hook_event->event == "PermissionRequest") {
      const json input = payload.is_object() && payload.contains("tool_input") ? payload["tool_input"] : json();
      if (const auto* description = string_member(input, "description")) {
        waiting = *description;
      } else if (const auto* tool = string_member(payload, "tool_name")) {
        waiting = *tool;
      }
    }
    // An event without a reply (SessionEnd, a new prompt) keeps the last one.
    json last_reply = nullptr;
    if (const auto* reply = string_member(payload, "last_assistant_message")) {
      // Cut before it is compared and stored, so the kept file holds the same shortened text that
      // the page gets.
      last_reply = take_chars(*reply, 2000);
      if (codex_kept_reply(agent.id) != last_reply.get_ref<const std::string&>()) {
        // A failed write only loses the reply once the next event carries none.
        (void)write_file_atomic(codex_dir() / (agent.id + ".reply"), last_reply.get_ref<const std::string&>());
      }
    } else if (auto kept = codex_kept_reply(agent.id)) {
      last_reply = std::move(*kept);
    }
    json updated_at = nullptr;
    if (hook_event) {
      // Seconds become milliseconds, 7 giving 7000. A time above 18446744073709551 would overflow
      // when multiplied, so it is pinned to the largest value.
      const std::uint64_t max = std::numeric_limits<std::uint64_t>::max() / 1000;
      updated_at = hook_event->at > max ? std::numeric_limits<std::uint64_t>::max() : hook_event->at * 1000;
    }

    ordered_json status_entry = agent_fields<ordered_json>(agent);
    status_entry["status"] = status;
    status_entry["running"] = running;
    status_entry["updatedAt"] = updated_at;
    status_entry["lastReply"] = last_reply;
    status_entry["waiting"] = waiting;
    status_entry["argv"] = codex_argv(agent, hook, codex_session_id(agent.id));
    answer.push_back(std::move(status_entry));
  }
  return answer;
}

CommandResult codex_new(App& app, const std::string& cwd, const std::string& name,
                        const std::optional<std::string>& prompt, const std::optional<std::string>& worktree) {
  std::string folder = cwd;
  // Done before the lock is taken, so a slow git run does not hold up other callers. A blank
  // worktree name means none was asked for.
  if (worktree && !trim(*worktree).empty()) {
    auto made = codex_worktree(cwd, *worktree);
    if (!made) return std::unexpected(made.error());
    folder = *made;
    start_setup_new_worktree(app, folder);
  }

  CodexList& list = codex_list_lock();
  std::lock_guard lock(list.mutex);
  auto agents = load_codex_agents();
  // Taking at least last_created + 1 keeps ids rising when the clock stands still or is set back:
  // with both at 1000 the new agent gets 1001. The search then steps over ids already in the file.
  std::uint64_t created = std::max(app.clock->wall_ms(), list.last_created + 1);
  auto taken = [&](std::uint64_t t) {
    const std::string id = fmt::format("codex-{}", t);
    return std::any_of(agents.begin(), agents.end(), [&](const CodexAgent& a) { return a.id == id; });
  };
  while (taken(created)) ++created;
  // Set before saving, so the number is not given out again in this run, even if the save fails or
  // the agent is later removed.
  list.last_created = created;

  CodexAgent agent;
  agent.id = fmt::format("codex-{}", created);
  agent.created_at = created;
  const std::string trimmed = trim(name);
  // An unnamed agent takes the name of its folder, which is the new worktree if one was made, or
  // "codex" for a folder such as "/".
  agent.name = !trimmed.empty() ? trimmed : folder_name(folder).value_or("codex");
  agent.cwd = folder;
  if (prompt && !trim(*prompt).empty()) agent.prompt = *prompt;
  agents.push_back(agent);
  if (auto saved = save_codex_agents(agents); !saved) return std::unexpected(saved.error());
  return agent.id;
}

// Ends the terminal but leaves the list entry and the session file, so the agent can be resumed.
CommandResult codex_stop(App& app, const std::string& id) {
  kill_pty(app, id);
  return nullptr;
}

// An unknown id is no error: nothing is erased and the same list is saved again.
CommandResult codex_remove(App& app, const std::string& id) {
  kill_pty(app, id);
  CodexList& list = codex_list_lock();
  std::lock_guard lock(list.mutex);
  auto agents = load_codex_agents();
  std::erase_if(agents, [&](const CodexAgent& a) { return a.id == id; });
  if (is_valid_session_id(id)) {
    // With an error_code, remove does not throw; an agent may well have no event, session or reply
    // file yet.
    std::error_code ec;
    fs::remove(codex_dir() / (id + ".json"), ec);
    fs::remove(codex_dir() / (id + ".session"), ec);
    fs::remove(codex_dir() / (id + ".reply"), ec);
  }
  if (auto saved = save_codex_agents(agents); !saved) return std::unexpected(saved.error());
  return nullptr;
}

}  // namespace korvane
