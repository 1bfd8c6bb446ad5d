#include "agents/restart.h"

#include "agents/claude_runs.h"
#include "agents/jobs.h"
#include "app/events.h"
#include "base/text.h"
#include "base/threads.h"

namespace korvane {
namespace {

bool window_open(App& app, const std::string& label) {
  return app.platform.loop->call_or_default([&] { return app.platform.windows->exists(label); });
}

// Tells the agent's window (its float when open, else the main window) how the restart went.
void emit_restart_done(App& app, const std::string& session_id, const std::expected<void, std::string>& outcome) {
  json payload = json::object();
  payload["sessionId"] = session_id;
  payload["error"] = outcome ? json(nullptr) : json(outcome.error());
  const std::string float_label = "float-" + session_id;
  app.platform.events->emit_to(window_open(app, float_label) ? float_label : std::string("main"), events::kRestartDone,
                               payload);
}

}  // namespace

void restart_agent(App& app, const std::string& session_id, const json& entry) {
  std::string job_id = take_chars(session_id, 8);
  if (entry.is_object()) {
    const auto id = entry.find("id");
    if (id != entry.end() && id->is_string()) job_id = id->get<std::string>();
  }
  ProcessSpec respawn = claude_command();
  respawn.args = {"respawn", job_id};
  if (auto folder = job_folder(job_id)) respawn.cwd = *folder;
  const auto outcome = run_claude(std::move(respawn), 60);
  emit_restart_done(app, session_id, outcome ? std::expected<void, std::string>() : std::unexpected(outcome.error()));
}

void restart_thread(App& app, std::string session_id, json entry) {
  auto started =
      start_detached([&app, session_id, entry = std::move(entry)] { restart_agent(app, session_id, entry); });
  if (!started) emit_restart_done(app, session_id, std::unexpected("The restart could not start: " + started.error()));
}

std::optional<std::string> version_word(std::string_view output) {
  const std::string text = lossy_utf8(output);
  std::size_t pos = 0;
  std::size_t start = std::string::npos;
  std::size_t end = text.size();
  while (pos < text.size()) {
    const std::size_t here = pos;
    const char32_t c = next_char(text, pos);
    if (is_white_space(c)) {
      if (start != std::string::npos) {
        end = here;
        break;
      }
    } else if (start == std::string::npos) {
      start = here;
    }
  }
  if (start == std::string::npos) return std::nullopt;
  std::string word = text.substr(start, end - start);
  if (word.empty() || word[0] < '0' || word[0] > '9') return std::nullopt;
  return word;
}

json InstalledVersionCache::get() {
  {
    std::lock_guard lock(mutex_);
    if (read_at_ && clock_.monotonic() - *read_at_ < kKeepFor) return reading_;
  }
  ProcessSpec version = claude_command();
  version.args = {"--version"};
  const auto run = run_process(version);
  if (!run) return nullptr;
  const auto word = version_word(run->out);
  json reading = word ? json(*word) : json(nullptr);
  std::lock_guard lock(mutex_);
  read_at_ = clock_.monotonic();
  reading_ = reading;
  return reading;
}

json claude_installed_version() {
  static InstalledVersionCache cache;
  return cache.get();
}

}  // namespace korvane
