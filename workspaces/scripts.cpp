#include "workspaces/scripts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <toml++/toml.h>

#include "app/folders.h"
#include "app/locate_claude.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/os_error.h"
#include "base/path_pieces.h"
#include "base/process.h"
#include "base/text.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// The whole file as UTF-8 text: none when nothing is there, an error sentence
// when it cannot be read (not a regular file, too large) or is not UTF-8.
std::expected<std::optional<std::string>, std::string> read_text_if_any(const fs::path& path) {
  auto text = read_regular_file_if_any(path);
  if (text && *text && !is_valid_utf8(**text)) return std::unexpected(os_error_text(EILSEQ));
  return text;
}

std::optional<std::string> read_text(const fs::path& path) {
  auto text = read_text_if_any(path);
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string t = trim(*value);
  if (t.empty()) return std::nullopt;
  return t;
}

std::expected<std::optional<std::string>, std::string> optional_text_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(std::string("`") + key + "` is not a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

std::vector<std::string> path_components(std::string_view text) {
  std::vector<std::string> parts;
  const bool absolute = !text.empty() && text.front() == '/';
  if (absolute) parts.emplace_back("/");
  // "." counts only as the first component, as in "./x".
  for (std::string_view piece : path_pieces(text, !absolute)) parts.emplace_back(piece);
  return parts;
}

}  // namespace

ordered_json scripts_to_json(const Scripts& scripts) {
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); };
  ordered_json out = ordered_json::object();
  out["setup"] = text_or_null(scripts.setup);
  ordered_json run = ordered_json::array();
  for (const auto& action : scripts.run) {
    ordered_json a = ordered_json::object();
    a["id"] = action.id;
    a["command"] = action.command;
    a["default"] = action.is_default;
    run.push_back(std::move(a));
  }
  out["run"] = std::move(run);
  out["archive"] = text_or_null(scripts.archive);
  out["runMode"] = text_or_null(scripts.run_mode);
  ordered_json urls = ordered_json::array();
  for (const auto& [name, url] : scripts.preview_urls) urls.push_back(ordered_json::array({name, url}));
  out["previewUrls"] = std::move(urls);
  out["source"] = text_or_null(scripts.source);
  return out;
}

std::expected<Scripts, std::string> scripts_from_json(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("not an object"));
  Scripts s;
  auto setup = optional_text_member(value, "setup");
  if (!setup) return std::unexpected(setup.error());
  s.setup = *setup;
  auto archive = optional_text_member(value, "archive");
  if (!archive) return std::unexpected(archive.error());
  s.archive = *archive;
  auto run_mode = optional_text_member(value, "runMode");
  if (!run_mode) return std::unexpected(run_mode.error());
  s.run_mode = *run_mode;
  auto source = optional_text_member(value, "source");
  if (!source) return std::unexpected(source.error());
  s.source = *source;

  auto run = value.find("run");
  if (run == value.end()) return std::unexpected(std::string("missing field `run`"));
  if (!run->is_array()) return std::unexpected(std::string("`run` is not a sequence"));
  for (const auto& a : *run) {
    if (!a.is_object()) return std::unexpected(std::string("a run action is not a map"));
    auto id = a.find("id");
    auto command = a.find("command");
    auto is_default = a.find("default");
    if (id == a.end() || command == a.end() || is_default == a.end()) {
      return std::unexpected(std::string("a run action lacks `id`, `command` or `default`"));
    }
    if (!id->is_string() || !command->is_string() || !is_default->is_boolean()) {
      return std::unexpected(std::string("a run action has a member of the wrong type"));
    }
    s.run.push_back({id->get<std::string>(), command->get<std::string>(), is_default->get<bool>()});
  }

  auto urls = value.find("previewUrls");
  if (urls == value.end()) return std::unexpected(std::string("missing field `previewUrls`"));
  if (!urls->is_array()) return std::unexpected(std::string("`previewUrls` is not a sequence"));
  for (const auto& pair : *urls) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return std::unexpected(std::string("a preview URL is not a [name, url] pair"));
    }
    s.preview_urls.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return s;
}

std::expected<ProcessResult, std::string> git_process(const fs::path& folder, const std::vector<std::string>& args,
                                                      std::optional<std::string> input) {
  ProcessSpec proc;
  proc.program = "git";
  proc.args = {"-C", folder.string()};
  proc.args.insert(proc.args.end(), args.begin(), args.end());
  proc.env = Environment::current();
  proc.env.set("PATH", login_shell_path());
  proc.stdin_data = std::move(input);
  return run_process(proc);
}

std::optional<std::string> run_git_output(const fs::path& folder, const std::vector<std::string>& args) {
  auto result = git_process(folder, args);
  if (!result || !result->success()) return std::nullopt;
  return trim(lossy_utf8(result->out));
}

std::optional<std::string> run_git(const fs::path& folder, const std::vector<std::string>& args) {
  auto out = run_git_output(folder, args);
  if (!out || out->empty()) return std::nullopt;
  return out;
}

std::optional<RepoRoots> repo_roots(const fs::path& folder) {
  auto top = run_git(folder, {"rev-parse", "--show-toplevel"});
  if (!top) return std::nullopt;
  RepoRoots roots{fs::path(*top), fs::path(*top)};
  if (auto common = run_git(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"})) {
    fs::path common_path(*common);
    // The parent of the common git folder, ignoring a trailing '/'.
    auto parts = path_components(common_path.string());
    if (parts.size() >= 2) {
      parts.pop_back();
      std::string parent;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && parent != "/") parent += '/';
        parent += parts[i];
      }
      roots.main = fs::path(parent);
    }
  }
  return roots;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

Scripts read_conductor_settings(std::string_view toml_text) {
  Scripts s;
  toml::table root;
  try {
    root = toml::parse(toml_text);
  } catch (const toml::parse_error&) {
    return s;
  }
  auto text_of = [](const toml::node* node) -> std::optional<std::string> {
    if (node == nullptr) return std::nullopt;
    if (const auto* v = node->as_string()) return v->get();
    return std::nullopt;
  };
  if (const auto* scripts = root["scripts"].as_table()) {
    s.setup = text_of(scripts->get("setup"));
    s.archive = text_of(scripts->get("archive"));
    s.run_mode = text_of(scripts->get("run_mode"));
    const toml::node* run = scripts->get("run");
    if (auto single = text_of(run)) {
      s.run.push_back({"run", *single, true});
    } else if (run != nullptr && run->is_table()) {
      std::vector<std::pair<std::string, const toml::node*>> entries;
      for (auto&& [name, node] : *run->as_table()) entries.emplace_back(std::string(name.str()), &node);
      std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (const auto& [name, node] : entries) {
        const auto* entry = node->as_table();
        if (entry == nullptr) continue;
        if (const auto* hide = entry->get_as<bool>("hide"); hide && hide->get()) continue;
        if (const auto* where = entry->get_as<std::string>("available_in"); where && where->get() == "cloud") continue;
        auto command = text_of(entry->get("command"));
        if (!command) continue;
        if (const auto* args = entry->get_as<toml::array>("args")) {
          std::vector<std::string> words;
          for (const auto& element : *args) {
            if (const auto* w = element.as_string()) words.push_back(shell_quote(w->get()));
          }
          if (!words.empty()) {
            *command += ' ';
            for (std::size_t i = 0; i < words.size(); ++i) {
              if (i > 0) *command += ' ';
              *command += words[i];
            }
          }
        }
        bool is_default = false;
        if (const auto* d = entry->get_as<bool>("default")) is_default = d->get();
        s.run.push_back({name, *command, is_default});
      }
    }
  }
  if (const auto* urls = root["preview_urls"].as_array()) {
    for (const auto& element : *urls) {
      const auto* t = element.as_table();
      if (t == nullptr) continue;
      auto name = text_of(t->get("name"));
      auto url = text_of(t->get("url"));
      if (name && url) s.preview_urls.emplace_back(*name, *url);
    }
  }
  return s;
}

namespace {

fs::path saved_scripts_path(const fs::path& data) { return data / kScriptsFile; }

// The saved map for a read-modify-write: a missing file is an empty map; a file
// that exists but cannot be read whole is an error, so it is never replaced.
std::expected<std::map<std::string, Scripts>, std::string> read_saved_for_update(const fs::path& path) {
  auto text = read_text_if_any(path);
  if (!text) return std::unexpected(path.string() + " could not be read, leaving it untouched: " + text.error());
  if (!*text) return std::map<std::string, Scripts>{};
  auto parsed = parse_strict(**text);
  if (!parsed) {
    return std::unexpected(path.string() + " is not valid JSON, leaving it untouched: " + parsed.error());
  }
  if (!parsed->is_object()) return std::unexpected(path.string() + " is not a JSON object, leaving it untouched");
  std::map<std::string, Scripts> map;
  for (const auto& [key, value] : parsed->items()) {
    auto scripts = scripts_from_json(value);
    if (!scripts) {
      return std::unexpected(path.string() +
                             " holds an entry that is not a scripts record, leaving it untouched: " + scripts.error());
    }
    map.emplace(key, std::move(*scripts));
  }
  return map;
}

}  // namespace

std::map<std::string, Scripts> load_saved_scripts(const EnvView& env) {
  auto data = data_dir(env);
  if (!data) return {};
  auto map = read_saved_for_update(saved_scripts_path(*data));
  if (!map) return {};
  return std::move(*map);
}

Scripts load_scripts(const fs::path& main_root, const EnvView& env) {
  if (auto toml_text = read_text(main_root / ".conductor" / "settings.toml")) {
    Scripts s = read_conductor_settings(*toml_text);
    if (auto local_text = read_text(main_root / ".conductor" / "settings.local.toml")) {
      Scripts local = read_conductor_settings(*local_text);
      if (local.setup) s.setup = local.setup;
      if (local.archive) s.archive = local.archive;
      if (local.run_mode) s.run_mode = local.run_mode;
      if (!local.run.empty()) s.run = std::move(local.run);
    }
    s.source = ".conductor/settings.toml";
    return s;
  }
  if (auto json_text = read_text(main_root / "conductor.json")) {
    Scripts s;
    auto parsed = parse_strict(*json_text);
    const json root = parsed ? std::move(*parsed) : json();
    if (root.is_object()) {
      auto text_at = [](const json& object, const char* key) -> std::optional<std::string> {
        if (!object.is_object()) return std::nullopt;
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
      };
      const json scripts = root.contains("scripts") ? root["scripts"] : json();
      s.setup = text_at(scripts, "setup");
      s.archive = text_at(scripts, "archive");
      s.run_mode = text_at(root, "runScriptMode");
      if (auto run = text_at(scripts, "run")) s.run.push_back({"run", *run, true});
    }
    s.source = "conductor.json";
    return s;
  }
  Scripts s;
  auto saved = load_saved_scripts(env);
  if (auto it = saved.find(lossy_utf8(main_root.string())); it != saved.end()) s = it->second;
  s.source = "Korvane";
  return s;
}

std::expected<void, std::string> workspace_scripts_save(const std::string& cwd, const std::optional<std::string>& setup,
                                                        const std::optional<std::string>& run,
                                                        const std::optional<std::string>& archive, const EnvView& env) {
  auto roots = repo_roots(cwd);
  if (!roots) return std::unexpected(std::string("Not a git repository."));
  const std::string key = lossy_utf8(roots->main.string());

  Scripts entry;
  entry.setup = trimmed_or_none(setup);
  entry.archive = trimmed_or_none(archive);
  if (auto command = trimmed_or_none(run)) entry.run.push_back({"run", *command, true});

  auto data = data_dir(env);
  if (!data) return std::unexpected(std::string("no app data dir"));
  if (auto made = make_private_folder(*data); !made) return std::unexpected(made.error());

  const fs::path path = saved_scripts_path(*data);
  std::lock_guard lock(path_mutex(path));
  auto map = read_saved_for_update(path);
  if (!map) return std::unexpected(map.error());
  (*map)[key] = std::move(entry);

  ordered_json out = ordered_json::object();
  for (const auto& [k, v] : *map) out[k] = scripts_to_json(v);
  auto written = write_file_atomic(path, dump_pretty(out));
  if (!written) return std::unexpected(written.error());
  return {};
}

}  // namespace korvane
