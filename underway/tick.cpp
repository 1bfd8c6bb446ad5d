#include "underway/tick.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/folders.h"
#include "app/session_files.h"
#include "base/environment.h"
#include "base/json_access.h"
#include "base/text.h"
#include "supervision/due_rules.h"
#include "underway/backup.h"
#include "underway/helper_client.h"
#include "underway/resume.h"

namespace korvane {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kFreshMs = 90'000;
constexpr std::int64_t kSoonMs = 3'600'000;
constexpr std::int64_t kHourMs = 3'600'000;

// What is read when no listing could be had.
const SessionListing kNoSessions;

std::optional<std::int64_t> number_ms(const json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!(d == d)) return 0;
  return static_cast<std::int64_t>(std::clamp(d, -9.2e18, 9.2e18));
}

std::string trigger_kind(const json& item) {
  auto after = item.find("after");
  if (after == item.end() || !after->is_object()) return "";
  auto kind = after->find("kind");
  return kind != after->end() && kind->is_string() ? kind->get<std::string>() : "";
}

// The sample cards of preview mode.
void preview_facts(const std::string& scenario, std::int64_t now, UnderwayFacts& f, Settings& s) {
  f.net.online = true;
  f.net.via = "Wi-Fi";
  f.backup_password = true;
  s.enabled_at = now - kHourMs;
  s.max_hours = 8;
  s.only_while_work = true;
  s.auto_resume = true;
  s.acknowledged = true;
  s.battery_floor = 20;
  s.enabled = scenario != "docked";
  f.helper = scenario == "blocked" ? HelperState::approval : HelperState::ready;
  f.sleep_disabled = scenario != "docked";
  f.working = scenario == "standby" ? 0 : 3;
  f.battery = scenario == "warn" ? BatteryInfo{false, 26, false, 70} : BatteryInfo{false, 82, false, 310};
  if (scenario != "warn") s.backup_ssid = kSampleHotspotName;
}

void store_and_emit(Underway& underway, const UnderwayServices& sv, UnderwayStatus status,
                    std::optional<std::uint64_t> only_if_generation) {
  std::function<void()> tell_tray;
  {
    std::lock_guard lock(underway.record->mutex);
    if (only_if_generation && underway.record->generation != *only_if_generation) return;
    const auto& old = underway.record->status;
    if (!old || old->title != status.title || old->settings.enabled != status.settings.enabled ||
        old->detail != status.detail)
      tell_tray = underway.record->on_tray_line;
    underway.record->status = status;
  }
  if (sv.events) sv.events->emit_raw(kUnderwayEvent, dump_compact(status_json(status)), platform::EventTarget::all());
  if (tell_tray) tell_tray();
}

// The console user's own socket when the helper keeps one, else the shared one.
std::filesystem::path helper_socket(const UnderwayServices& sv) {
  return sv.helper_user_sockets.empty() ? sv.helper_socket
                                        : helper_socket_for_user(sv.helper_socket, sv.helper_user_sockets);
}

HelperState helper_facts(const UnderwayServices& sv, UnderwayFacts& f) {
  if (!sv.helper_service) return HelperState::missing;
  switch (sv.helper_service->status()) {
    case platform::ServiceStatus::not_registered:
      return HelperState::missing;
    case platform::ServiceStatus::enabled:
      if (auto reply = helper_request(json{{"op", "status"}}, helper_socket(sv))) {
        f.helper_reply = std::move(*reply);
        return HelperState::ready;
      }
      f.helper_error = "The helper is installed but not answering";
      return HelperState::unavailable;
    case platform::ServiceStatus::requires_approval:
      return HelperState::approval;
    case platform::ServiceStatus::not_found:
      break;
  }
  std::error_code ec;
  if (!sv.helper_installer.empty() && fs::exists(sv.helper_installer, ec)) return HelperState::missing;
  f.helper_error = no_helper_message();
  return HelperState::unavailable;
}

// The live sessions of `sessions` at `now`: the last count while the listing is
// the same object and no record counted has gone stale since.
std::shared_ptr<const LiveSessions> live_sessions(Underway& underway,
                                                  const std::shared_ptr<const SessionListing>& sessions,
                                                  std::int64_t now) {
  {
    std::lock_guard lock(underway.record->mutex);
    const auto& last = underway.record->live;
    if (last && last->sessions == sessions && now >= last->at && now < last->until) return last;
  }
  auto counted = std::make_shared<LiveSessions>();
  counted->sessions = sessions;
  counted->at = now;
  for (const auto& record : sessions ? *sessions : kNoSessions) {
    const json& r = record->value;
    // Read in place: this runs over every record.
    if (!r.is_object() || r.contains("supersededBy")) continue;
    const json* updated_at = member(r, "updatedAt");
    auto updated = updated_at ? number_ms(*updated_at) : std::nullopt;
    if (!updated || now - *updated >= kFreshMs) continue;
    counted->until = std::min(counted->until, *updated + kFreshMs);  // then it is stale
    const std::string* status_text = string_member(r, "status");
    const std::string_view status = status_text ? std::string_view(*status_text) : std::string_view();
    if (status == "ended") continue;
    counted->live.push_back(member_or_empty(r, "sessionId"));
    const json* clients = member_at(r, {"remote", "clients"});
    const bool attached = clients && clients->is_number_integer() && clients->get<std::int64_t>() > 0;
    if (status == "starting" || status == "working" || (status == "waiting" && attached)) ++counted->working;
  }
  std::lock_guard lock(underway.record->mutex);
  underway.record->live = counted;
  return counted;
}

}  // namespace

std::string no_helper_message() { return "This build has no helper (install the app from korvane.dev)"; }

HelperKit helper_kit_of(const fs::path& exe) {
  const fs::path dir = (exe.parent_path() / ".." / "libexec").lexically_normal();
  HelperKit kit{dir / "korvane-helper-install", dir / "korvane-helper"};
  std::error_code ec;
  for (const fs::path& part : {kit.installer, kit.program, dir / "korvane-helper.service"})
    if (!fs::is_regular_file(part, ec)) return {};
  return kit;
}

HelperKit default_helper_kit() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? HelperKit{} : helper_kit_of(exe);
}

UnderwayServices underway_services(App& app) {
  UnderwayServices sv;
  const auto& p = app.platform;
  sv.device = p.device;
  sv.displays = p.displays;
  sv.loop = p.loop;
  sv.helper_service = p.helper_service;
  sv.notifier = p.notifier;
  sv.events = p.events;
  sv.secrets = p.secrets;
  sv.network = p.network;
  sv.clock = app.clock;
  sv.claude_dir = claude_dir();
  if (auto dir = data_dir()) sv.settings_file = *dir / "underway.json";
  // KORVANE_HELPER_SOCKET moves the daemon's socket aside for tests, as its
  // --socket option does.
  if (auto moved = env_var("KORVANE_HELPER_SOCKET")) {
    sv.helper_socket = *moved;
  } else {
    sv.helper_socket = kHelperSocket;
    sv.helper_user_sockets = kHelperUserSockets;
  }
  sv.helper_installer = default_helper_kit().installer;
  sv.preview = is_preview();
  auto scenario = env_var("KORVANE_UNDERWAY");
  if (scenario && is_valid_utf8(*scenario)) sv.preview_scenario = *scenario;
  // What the cache holds: the tick never reads every record itself (at start the
  // watcher's first listing does, once, for everyone).
  sv.sessions = [] { return session_cache().held(claude_dir(), system_clock()); };
  sv.due_at = scheduler_due_at();
  return sv;
}

DueAt scheduler_due_at() {
  return [](const json& item, const std::vector<json>& sent) { return item_due_at(item, json(sent)); };
}

std::expected<void, std::string> save_underway_settings(const UnderwayServices& sv, const Settings& settings) {
  if (sv.preview || !sv.settings_file) return {};
  return write_settings_file(*sv.settings_file, settings);
}

bool queue_has_work(const fs::path& folder, const std::vector<std::string>& live, std::int64_t now,
                    const DueAt& due_at) {
  for (const auto& q : list_queue_files(folder)) {
    const json& queue = q.queue;
    if (!queue.is_object() || queue.value("paused", json()) == true) continue;
    auto items = queue.find("items");
    if (items == queue.end() || !items->is_array() || items->empty()) continue;
    const bool is_live = std::find(live.begin(), live.end(), q.session_id) != live.end();
    const json sent(q.sent);
    for (const auto& item : *items) {
      if (!item.is_object() || item.value("paused", json()) == true) continue;
      auto text = item.find("text");
      if (text == item.end() || !text->is_string() || trim(text->get<std::string>()).empty()) continue;
      if (auto run_now = number_ms(item.value("runNowAt", json()))) {
        const std::string id = item.value("id", json()).is_string() ? item["id"].get<std::string>() : "";
        auto last = last_sent_at(sent, id);
        if (!last || *last < *run_now) return true;
        continue;
      }
      const std::string kind = trigger_kind(item);
      if (kind == "time" || kind == "schedule") {
        std::optional<std::int64_t> due;
        if (due_at) {
          due = due_at(item, q.sent);
        } else if (kind == "time") {
          due = number_ms(item["after"].value("at", json()));
        }
        if (due && *due <= now + kSoonMs) return true;
      } else if (kind != "session-idle") {
        if (is_live && !already_sent(item, sent)) return true;
      }
    }
  }
  return false;
}

void release_hold(Underway& underway, const UnderwayServices& sv) {
  bool held;
  {
    std::lock_guard lock(underway.record->mutex);
    held = underway.record->held;
  }
  if (held) (void)helper_request(json{{"op", "release"}}, helper_socket(sv));
}

void underway_tick(Underway& underway, const UnderwayServices& sv) {
  const std::int64_t now = static_cast<std::int64_t>(sv.clock->wall_ms());
  UnderwayFacts f;

  if (sv.preview) {
    Settings s;
    preview_facts(sv.preview_scenario, now, f, s);
    store_and_emit(underway, sv, underway_decide(f, s, now).status, std::nullopt);
    return;
  }

  // The settings this pass decides on; a later change makes its outcome stale.
  Settings settings;
  std::uint64_t generation;
  {
    std::lock_guard lock(underway.record->mutex);
    settings = underway.record->settings;
    generation = underway.record->generation;
  }

  if (sv.device) {
    const auto lid = sv.device->lid();
    f.lid_closed = lid.lid_closed;
    f.sleep_disabled = lid.sleep_disabled;
    const auto thermal = sv.device->thermal();
    f.thermal = std::clamp(thermal.level, 0, 3);
    f.low_power = thermal.low_power;
  }
  if (sv.displays && sv.loop) {
    auto list = sv.loop->call([&] { return sv.displays->list(); });
    if (list) f.external_display = std::any_of(list->begin(), list->end(), [](const auto& d) { return !d.builtin; });
  }
  f.helper = helper_facts(sv, f);

  // The cache's shared listing: nothing is copied, only records that changed
  // were read again, and the live sessions are counted again only when the
  // listing changed or a record's freshness ran out.
  const auto listed = sv.sessions ? sv.sessions() : nullptr;
  const SessionListing& sessions = listed ? *listed : kNoSessions;
  const auto counted = live_sessions(underway, listed, now);
  const std::vector<std::string>& live = counted->live;
  f.working = counted->working;
  f.queue_soon = queue_has_work(sv.claude_dir / "korvane" / "queue", live, now, sv.due_at);

  if (sv.device) {
    const auto b = sv.device->battery();
    f.battery.ac = b.ac;
    if (b.percent) f.battery.percent = std::min(*b.percent, 255u);
    f.battery.charging = b.charging;
    if (b.remaining_min)
      f.battery.remaining_min = static_cast<std::uint32_t>(std::min<std::uint64_t>(*b.remaining_min, UINT32_MAX));
  }

  bool send_exit = false;
  {
    std::lock_guard lock(underway.record->mutex);
    auto& rec = *underway.record;
    if (f.working > 0 || f.queue_soon) rec.last_work_at = static_cast<std::uint64_t>(now);
    rec.held = f.helper == HelperState::ready && f.helper_reply && f.helper_reply->value("held", json()) == true;
    if (f.helper_reply) {
      const json version = f.helper_reply->value("version", json());
      const auto mono = sv.clock->monotonic();
      if (version.is_number_unsigned() && version.get<std::uint64_t>() != 1 &&
          (!rec.last_exit_request || mono - *rec.last_exit_request > std::chrono::seconds(60))) {
        rec.last_exit_request = mono;
        send_exit = true;
      }
    }
    f.last_work_at = rec.last_work_at;

    {
      std::lock_guard net_lock(underway.net->mutex);
      f.net = underway.net->status;
    }
  }
  // Outside the lock: a stalled helper or secret store must not hold up the
  // commands that wait for the Underway state.
  if (send_exit) (void)helper_request(json{{"op", "exit"}}, helper_socket(sv));
  if (settings.backup_ssid && sv.secrets) {
    auto secret = sv.secrets->get(kBackupService, *settings.backup_ssid);
    f.backup_password = secret && *secret && is_valid_utf8(**secret);
  }

  Decision d = underway_decide(f, settings, now);

  if (d.stop != StopReason::none) {
    bool stopped = false;
    {
      std::lock_guard lock(underway.record->mutex);
      auto& rec = *underway.record;
      // A change made since this pass copied the settings (the user switching
      // Underway on again) stands; this pass's stop is stale.
      if (rec.generation == generation) {
        rec.settings.enabled = false;
        rec.settings.enabled_at.reset();
        generation = ++rec.generation;
        (void)save_underway_settings(sv, rec.settings);
        stopped = true;
      }
    }
    if (stopped && sv.notifier) {
      const std::string body =
          d.stop == StopReason::hours
              ? fmt::format("It had been on for {} h. Turn it on again if agents still need the time.",
                            settings.max_hours)
              : fmt::format("Battery below {}%: the computer sleeps as usual when the lid closes.",
                            settings.battery_floor);
      (void)sv.notifier->notify({"Underway stopped", body});
    }
  }

  bool held;
  {
    std::lock_guard lock(underway.record->mutex);
    held = underway.record->held;
  }
  if (d.status.hold) {
    (void)helper_request(json{{"op", "hold"}, {"ttl", 90}, {"batteryFloor", settings.battery_floor}},
                         helper_socket(sv));
  } else if (held) {
    (void)helper_request(json{{"op", "release"}}, helper_socket(sv));
  }

  {
    std::lock_guard lock(underway.record->mutex);
    underway.record->activity = d.status.settings.enabled;
  }

  if (settings.auto_resume) {
    for (const auto& [name, session_id] :
         resume_interrupted(underway, sessions, f.net, static_cast<std::uint64_t>(now), sv.claude_dir)) {
      if (sv.events) sv.events->emit(kResumedEvent, json{{"name", name}, {"sessionId", session_id}});
    }
  }

  store_and_emit(underway, sv, std::move(d.status), generation);
}

}  // namespace korvane
