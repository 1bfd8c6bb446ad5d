#include "services/star.h"

#include <limits>

#include "app/events.h"
#include "base/atomic_write.h"
#include "base/environment.h"
#include "base/process.h"
#include "base/text.h"
#include "services/small_file.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kAnsweredNeeded = 5;
constexpr std::uint64_t kAnsweredAfterMs = 259'200'000;  // three days
constexpr std::uint32_t kUnderwayMinutes = 15;
constexpr std::uint32_t kMostShown = 3;
constexpr std::uint32_t kMostDismissed = 2;
constexpr std::uint64_t kQuietMs = 1'209'600'000;  // fourteen days

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

template <class T>
bool read_unsigned(const json& v, T& into) {
  if (!v.is_number_integer()) return false;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max()) return false;
    into = static_cast<T>(n);
    return true;
  }
  const auto n = v.get<std::int64_t>();
  if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) return false;
  into = static_cast<T>(n);
  return true;
}

std::string invalid_event(const std::string& reason) {
  return "invalid args `event` for command `star_event`: " + reason;
}

}  // namespace

StarState parse_star_state(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_object()) return {};
  StarState s;
  for (const auto& [name, v] : parsed->items()) {
    bool ok = true;
    if (name == "firstSeenAt")
      ok = read_unsigned(v, s.firstSeenAt);
    else if (name == "shown")
      ok = read_unsigned(v, s.shown);
    else if (name == "lastShownAt")
      ok = read_unsigned(v, s.lastShownAt);
    else if (name == "dismissed")
      ok = read_unsigned(v, s.dismissed);
    else if (name == "answered")
      ok = read_unsigned(v, s.answered);
    else if (name == "done" || name == "firstTurn") {
      ok = v.is_boolean();
      if (ok) (name == "done" ? s.done : s.firstTurn) = v.get<bool>();
    }
    if (!ok) return {};
  }
  return s;
}

std::string star_state_json(const StarState& s) {
  ordered_json out;
  out["firstSeenAt"] = s.firstSeenAt;
  out["shown"] = s.shown;
  out["lastShownAt"] = s.lastShownAt;
  out["dismissed"] = s.dismissed;
  out["done"] = s.done;
  out["firstTurn"] = s.firstTurn;
  out["answered"] = s.answered;
  return dump_compact(out);
}

std::expected<StarEvent, std::string> read_star_event(const json& event) {
  if (!event.is_object()) {
    return std::unexpected(
        invalid_event("invalid type: " + describe_json_value(event) + ", expected internally tagged enum Event"));
  }
  auto kind = event.find("kind");
  if (kind == event.end()) return std::unexpected(invalid_event("missing field `kind`"));
  if (!kind->is_string()) {
    return std::unexpected(
        invalid_event("invalid type: " + describe_json_value(*kind) + ", expected variant identifier"));
  }
  const std::string k = kind->get<std::string>();
  StarEvent e;
  if (k == "turn") {
    e.kind = StarEvent::Kind::turn;
  } else if (k == "answered") {
    e.kind = StarEvent::Kind::answered;
  } else if (k == "underway") {
    e.kind = StarEvent::Kind::underway;
    auto minutes = event.find("minutes");
    if (minutes == event.end()) return std::unexpected(invalid_event("missing field `minutes`"));
    if (!minutes->is_number_integer()) {
      return std::unexpected(invalid_event("invalid type: " + describe_json_value(*minutes) + ", expected u32"));
    }
    if (!read_unsigned(*minutes, e.minutes)) {
      return std::unexpected(invalid_event("invalid value: " + describe_json_value(*minutes) + ", expected u32"));
    }
  } else {
    return std::unexpected(
        invalid_event("unknown variant `" + k + "`, expected one of `turn`, `answered`, `underway`"));
  }
  return e;
}

std::optional<StarCandidate> apply_star_event(StarState& s, const StarEvent& event, std::uint64_t now) {
  if (s.firstSeenAt == 0) s.firstSeenAt = now;
  std::optional<StarCandidate> candidate;
  switch (event.kind) {
    case StarEvent::Kind::turn:
      if (s.firstTurn) return std::nullopt;
      s.firstTurn = true;
      candidate = StarCandidate{"turn", std::nullopt};
      break;
    case StarEvent::Kind::answered:
      if (s.answered < std::numeric_limits<std::uint32_t>::max()) ++s.answered;
      if (s.answered < kAnsweredNeeded || since(now, s.firstSeenAt) < kAnsweredAfterMs) return std::nullopt;
      candidate = StarCandidate{"answered", std::nullopt};
      break;
    case StarEvent::Kind::underway:
      if (event.minutes < kUnderwayMinutes) return std::nullopt;
      candidate = StarCandidate{"underway", event.minutes};
      break;
  }
  const bool gate = s.shown < kMostShown && !s.done && s.dismissed < kMostDismissed &&
                    (s.lastShownAt == 0 || since(now, s.lastShownAt) >= kQuietMs);
  if (!gate) return std::nullopt;
  return candidate;
}

std::optional<std::pair<bool, std::string>> GhRunner::run(const std::vector<std::string>& args) const {
  ProcessSpec proc;
  proc.program = "gh";
  proc.args = args;
  proc.env = Environment::current();
  proc.env.set("PATH", path ? path() : std::string());
  proc.env.set("GH_PROMPT_DISABLED", "1");
  proc.env.set("NO_COLOR", "1");
  proc.time_limit = time_limit;
  auto result = run_process(proc);
  if (!result) return std::nullopt;
  return std::pair{result->success(), trim(lossy_utf8(result->out))};
}

std::optional<std::string> GhRunner::login() const {
  auto ran = run({"api", "user", "--jq", ".login"});
  if (!ran || !ran->first || ran->second.empty()) return std::nullopt;
  return ran->second;
}

bool GhRunner::star() const {
  if (!login()) return false;
  auto ran = run({"api", "-X", "PUT", std::string("user/starred/") + kStarRepository});
  return ran && ran->first;
}

Star::Star(StarOptions options) : options_(std::move(options)) {}

template <class F>
auto Star::with_state(F work) {
  std::lock_guard lock(mutex_);
  if (!loaded_) {
    const auto dir = options_.data_dir ? options_.data_dir() : std::nullopt;
    if (dir) {
      if (auto text = read_small_file(*dir / "star.json")) state_ = parse_star_state(*text);
    }
    loaded_ = true;
  }
  const StarState before = state_;
  auto result = work(state_);
  if (!(state_ == before)) save_locked();
  return result;
}

void Star::save_locked() {
  if (options_.preview && options_.preview()) return;
  const auto dir = options_.data_dir ? options_.data_dir() : std::nullopt;
  if (!dir) return;
  (void)make_private_folder(*dir);
  // A failed save is not reported: the record in memory goes on.
  (void)write_file_atomic(*dir / "star.json", star_state_json(state_), *dir / "star.json.tmp");
}

StarState Star::snapshot() {
  return with_state([](StarState& s) { return s; });
}

std::expected<ordered_json, std::string> Star::star_event(const json& event) {
  auto read = read_star_event(event);
  if (!read) return std::unexpected(read.error());
  if (options_.preview && options_.preview()) return ordered_json(nullptr);
  // The invitation is counted in the same locked step as the gate, so a moment
  // that comes while gh is asked finds the gate shut.
  std::uint64_t last_shown_before = 0;
  auto candidate = with_state([&](StarState& s) {
    const std::uint64_t now = options_.clock->wall_ms();
    auto due = apply_star_event(s, *read, now);
    if (due) {
      last_shown_before = s.lastShownAt;
      ++s.shown;
      s.lastShownAt = now;
    }
    return due;
  });
  if (!candidate) return ordered_json(nullptr);

  // The state's lock is not held while gh runs.
  const auto login = options_.gh.login();
  if (login) {
    auto starred = options_.gh.run({"api", std::string("user/starred/") + kStarRepository});
    if (starred && starred->first) {
      // Starred already: done, and no showing counted after all.
      with_state([&](StarState& s) {
        s.done = true;
        if (s.shown > 0) --s.shown;
        s.lastShownAt = last_shown_before;
        return 0;
      });
      return ordered_json(nullptr);
    }
  }
  ordered_json prompt;
  prompt["reason"] = candidate->reason;
  prompt["minutes"] = candidate->minutes ? ordered_json(*candidate->minutes) : ordered_json(nullptr);
  prompt["mode"] = login ? "gh" : "web";
  prompt["login"] = login ? ordered_json(*login) : ordered_json(nullptr);
  return prompt;
}

json Star::star_dismiss() {
  with_state([](StarState& s) {
    if (s.dismissed < std::numeric_limits<std::uint32_t>::max()) ++s.dismissed;
    return 0;
  });
  return json(nullptr);
}

json Star::star_done() {
  return with_state([](StarState& s) { return s.done; });
}

std::expected<json, std::string> Star::star_now() {
  const bool starred = options_.gh.star();
  with_state([](StarState& s) { return s.done = true; });
  std::string outcome = "starred";
  if (!starred) {
    if (!options_.opener) return std::unexpected(std::string("no browser can be opened"));
    if (auto opened = options_.opener->open_url(options_.repository_url); !opened) {
      return std::unexpected(opened.error());
    }
    outcome = "opened";
  }
  if (options_.events) options_.events->emit(events::kStarred, json(outcome));
  return json(outcome);
}

}  // namespace korvane
