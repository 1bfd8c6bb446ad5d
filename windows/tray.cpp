#include "windows/tray.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/events.h"
#include "app/folders.h"
#include "base/clock.h"
#include "base/json_access.h"
#include "base/text.h"

namespace korvane {
namespace {

using Kind = MenuEntry::Kind;

std::optional<double> number_of(const json& obj, const char* key) {
  auto* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}
// Cut towards zero, saturating; NaN reads as 0.
std::int64_t to_int(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}
std::optional<std::int64_t> int_of(const json& obj, const char* key) {
  auto* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::numeric_limits<std::int64_t>::max();
    return v->get<std::int64_t>();
  }
  return to_int(v->get<double>());
}

// The time up to which what a gathering read stays the same: the earliest time
// past `now` at which a text or a freshness it depends on may change.
struct Horizon {
  std::uint64_t now;
  std::uint64_t until = std::numeric_limits<std::uint64_t>::max();
  void changes_at(__int128 at) {
    const __int128 floor = static_cast<__int128>(now) + 1;
    const __int128 t = std::max(at, floor);
    if (t < static_cast<__int128>(until)) until = static_cast<std::uint64_t>(t);
  }
};

// short_duration's text is "now" below a minute and otherwise changes only
// with whole minutes of `ms`.
std::string since(Horizon& h, std::int64_t at) {
  const __int128 ms = static_cast<__int128>(h.now) - at;
  h.changes_at(at + 60000 * (ms < 60000 ? 1 : ms / 60000 + 1));
  return short_duration(std::int64_t(h.now) - at);
}

std::string waiting_detail(const json& record, Horizon& now) {
  const json* w = member(record, "waiting");
  std::string text = "Asked a question";
  std::string since_part;
  if (w && w->is_object()) {
    if (member_or_empty(*w, "reason") == "permission") {
      const std::string* d = string_member(*w, "detail");
      text = d ? clip_text(*d, 28) : "Needs a permission";
    }
    if (auto s = int_of(*w, "since")) since_part = " · " + since(now, *s);
  }
  return text + since_part;
}

std::string turn_detail(const json& record, Horizon& now) {
  const json* t = member(record, "turn");
  if (!t || !t->is_object()) return "";
  auto started = int_of(*t, "startedAt");
  std::string dur = started ? since(now, *started) : "";
  std::string prompt_part;
  if (const std::string* p = string_member(*t, "prompt")) prompt_part = " · " + clip_text(*p, 26);
  const std::int64_t start = started.value_or(0);
  const json* progress = member(*t, "progress");
  if (progress && progress->is_array() && !progress->empty()) {
    const json& last = progress->back();
    auto at = int_of(last, "at");
    auto percent = number_of(last, "percent");
    if (at && *at >= start && percent) {
      const std::string* step = string_member(last, "step");
      std::string step_part = step ? " · " + clip_text(*step, 26) : prompt_part;
      return std::to_string(to_int(*percent)) + "% · " + dur + step_part;
    }
  }
  return dur + prompt_part;
}

// A running agent of claude's list is in a turn.
bool cli_busy(const json& agent) {
  return member_or_empty(agent, "status") == "busy" && member_or_empty(agent, "state") != "done";
}

// The status of a session whose agent runs, by the rules the window's rows
// follow: the agent vouches for a stale record, a record that says "ended"
// while the agent runs is idle, and a plugin that stopped reporting since the
// agent started (over 90 s ago) leaves the agent's own word.
std::string status_with_agent(const json& record, const json& agent, Horizon& h) {
  std::string status = member_or_empty(record, "status");
  if (auto started = int_of(agent, "startedAt"); started && int_of(record, "updatedAt").value_or(0) < *started) {
    if (static_cast<__int128>(h.now) - *started > 90000)
      status.clear();
    else
      h.changes_at(static_cast<__int128>(*started) + 90001);
  }
  if (status == "waiting") return status;
  if (status == "working" || cli_busy(agent)) return "working";
  if (status == "starting") return status;
  return "idle";
}

// None when the record counts as idle.
std::optional<std::string> background_detail(const json& record, Horizon& now) {
  const json* subs = member(record, "subagents");
  if (!subs || !subs->is_array()) return std::nullopt;
  std::vector<const json*> running;
  for (const auto& s : *subs)
    if (member_or_empty(s, "status") == "running") running.push_back(&s);
  std::optional<std::int64_t> earliest;
  for (auto* s : running)
    if (auto at = int_of(*s, "startedAt")) earliest = earliest ? std::min(*earliest, *at) : *at;
  if (!earliest) return std::nullopt;
  std::string count = running.size() == 1 ? "1 agent" : std::to_string(running.size()) + " agents";
  std::string dur = since(now, *earliest);
  const json* chosen = nullptr;
  std::int64_t key = 0;
  for (auto* s : running) {
    const json* progress = member(*s, "progress");
    if (!progress || !progress->is_array() || progress->empty()) continue;
    const json& last = progress->back();
    auto p = number_of(last, "percent");
    std::int64_t k = p ? to_int(*p) : 0;
    if (!chosen || k < key) {
      chosen = &last;
      key = k;
    }
  }
  if (chosen) {
    const std::string* step = string_member(*chosen, "step");
    return count + " · " + std::to_string(key) + "% · " + dur + (step ? " · " + clip_text(*step, 26) : "");
  }
  std::string desc;
  for (auto* s : running)
    if (const std::string* d = string_member(*s, "description")) {
      desc = " · " + clip_text(*d, 26);
      break;
    }
  return count + " · " + dur + desc;
}

std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

Tray::Tray() = default;

std::string MenuEntry::shape() const {
  switch (kind) {
    case Kind::separator:
      return "sep";
    case Kind::info:
      return "info";
    case Kind::item:
      return "item:" + id;
    case Kind::check:
      return "check";
  }
  return "";
}

std::string short_duration(std::int64_t ms) {
  if (ms < 60000) return "now";
  if (ms < 3600000) return std::to_string(ms / 60000) + "m";
  if (ms < 86400000) {
    const auto m = (ms / 60000) % 60;
    const auto h = ms / 3600000;
    return m ? std::to_string(h) + "h " + std::to_string(m) + "m" : std::to_string(h) + "h";
  }
  return std::to_string(ms / 86400000) + "d";
}

namespace {

// Calls `fn(queue, item)` for each item that neither it nor its queue holds
// paused, until `fn` returns false.
template <class Fn>
void each_waiting_item(const std::vector<QueueFile>& queues, Fn&& fn) {
  for (const auto& q : queues) {
    if (is_true(q.queue, "paused")) continue;
    const json* list = member(q.queue, "items");
    if (!list || !list->is_array()) continue;
    for (const auto& item : *list) {
      if (!is_true(item, "paused") && !fn(q, item)) return;
    }
  }
}

}  // namespace

bool has_queued_items(const std::vector<QueueFile>& queues) {
  bool any = false;
  each_waiting_item(queues, [&](const QueueFile&, const json&) { return !(any = true); });
  return any;
}

TrayItems gather_tray_items(const TrayInputs& in, std::uint64_t* same_until) {
  TrayItems items;
  const std::uint64_t now = in.now;
  Horizon horizon{now};
  const json* limits = nullptr;
  std::int64_t limits_at = 0;
  // The next queued item first: of the records' names only its session's is needed.
  std::optional<std::int64_t> best;
  const QueueFile* best_queue = nullptr;
  const json* best_item = nullptr;
  each_waiting_item(in.queues, [&](const QueueFile& q, const json& item) {
    // Due times are the caller's to work out: with items queued, nothing is kept.
    horizon.changes_at(now);
    auto due = in.due_at ? in.due_at(item, q.sent) : std::nullopt;
    if (due && *due >= std::int64_t(now) - 60000 && (!best || *due < *best)) {
      best = due;
      best_queue = &q;
      best_item = &item;
    }
    return true;
  });
  std::optional<std::string> best_name;
  // The running agents by session id, looked up once per record rather than searched.
  std::unordered_map<std::string_view, const json*> cli;
  if (in.cli_agents.is_array()) {
    for (const auto& agent : in.cli_agents) {
      const std::string* agent_id = agent.is_object() ? string_member(agent, "sessionId") : nullptr;
      if (agent_id && !cli.contains(*agent_id)) cli.emplace(*agent_id, &agent);
    }
  }
  std::unordered_set<std::string_view> recorded;
  static const SessionListing kNone;
  for (const auto& listed : in.sessions ? *in.sessions : kNone) {
    const json& record = listed->value;
    if (!record.is_object()) continue;
    const std::string* record_id = string_member(record, "sessionId");
    const auto running = record_id ? cli.find(*record_id) : cli.end();
    const json* agent = running != cli.end() ? running->second : nullptr;
    if (agent) recorded.insert(*record_id);
    const std::int64_t updated = int_of(record, "updatedAt").value_or(0);
    // A stale record counts while its agent runs, as the window shows it.
    if (!agent) {
      if (std::int64_t(now) - updated > 90000) continue;
      horizon.changes_at(static_cast<__int128>(updated) + 90001);  // then it is no longer fresh
    }
    if (record.contains("supersededBy")) continue;
    const std::string id = record_id ? *record_id : std::string();
    std::optional<std::string> name;
    if (const std::string* n = agent ? string_member(*agent, "name") : nullptr) name = *n;
    for (const char* key : {"name", "project"})
      if (const std::string* n = string_member(record, key); !name && n) name = *n;
    if (!name) name = "agent";
    if (best_queue && id == best_queue->session_id) best_name = *name;
    if (const json* rl = member(record, "rateLimits"); rl && rl->is_array() && !rl->empty()) {
      if (!limits || updated > limits_at) {
        limits = rl;
        limits_at = updated;
      }
    }
    const std::string status = agent ? status_with_agent(record, *agent, horizon) : member_or_empty(record, "status");
    if (status == "waiting") {
      items.needs.push_back({id, *name, waiting_detail(record, horizon)});
    } else if (status == "working" || status == "starting") {
      items.working.push_back({id, *name, turn_detail(record, horizon)});
    } else if (status == "idle") {
      if (auto d = background_detail(record, horizon))
        items.working.push_back({id, *name, *d});
      else
        ++items.idle;
    }
  }
  // Running agents without a record: the window shows them too, from claude's list alone.
  if (in.cli_agents.is_array()) {
    for (const auto& agent : in.cli_agents) {
      const std::string* id = agent.is_object() ? string_member(agent, "sessionId") : nullptr;
      if (!id || !recorded.insert(*id).second) continue;
      const std::string* n = string_member(agent, "name");
      const std::string name = n ? *n : "agent";
      if (best_queue && *id == best_queue->session_id) best_name = name;
      if (cli_busy(agent))
        items.working.push_back({*id, name, ""});
      else
        ++items.idle;
    }
  }
  std::stable_sort(items.working.begin(), items.working.end(),
                   [](const TrayRow& a, const TrayRow& b) { return a.name < b.name; });

  if (limits) {
    for (const auto& l : *limits) {
      if (!l.is_object() || member_or_empty(l, "kind") != "five_hour") continue;
      if (auto p = number_of(l, "percentUsed")) {
        std::string reset;
        if (const std::string* r = string_member(l, "resetsAt"))
          if (auto at = parse_rfc3339_ms(*r); at && *at > std::int64_t(now)) {
            // The text counts whole minutes down, and goes at the reset.
            const std::int64_t left = *at - std::int64_t(now);
            horizon.changes_at(left < 60000 ? static_cast<__int128>(*at) : *at - 60000 * (left / 60000) + 1);
            reset = " · resets " + short_duration(left);
          }
        items.usage = "5-hour " + std::to_string(to_int(std::round(*p))) + "%" + reset;
      }
      break;
    }
  }

  if (best) {
    const std::string text = clip_text(member_or_empty(*best_item, "text"), 30);
    std::string name_part;
    if (best_name) name_part = " · " + *best_name;
    auto fmt = in.local_time ? in.local_time : [](std::uint64_t ms, const char* f) { return format_local_time(ms, f); };
    const std::uint64_t due = *best < 0 ? 0 : std::uint64_t(*best);
    const bool same_day = fmt(due, "%Y-%m-%d") == fmt(now, "%Y-%m-%d");
    items.next = "Next: " + text + name_part + " at " + fmt(due, same_day ? "%H:%M" : "%a %H:%M");
  }

  items.today = in.today;
  items.underway = in.underway;
  if (items.underway && !items.underway->enabled) items.underway->detail.clear();
  if (same_until) *same_until = horizon.until;
  return items;
}

std::vector<MenuEntry> tray_entries(const TrayItems& items) {
  std::vector<MenuEntry> out;
  auto sep = [&] { out.push_back({Kind::separator, "", "", false}); };
  auto info = [&](std::string t) { out.push_back({Kind::info, "", std::move(t), false}); };
  auto item = [&](std::string id, std::string t) { out.push_back({Kind::item, std::move(id), std::move(t), false}); };
  const auto n = items.needs.size();
  const auto w = items.working.size();
  std::string count = std::to_string(w) + " working";
  if (n > 0) count += " · " + std::to_string(n) + " need" + (n == 1 ? "s" : "") + " you";
  count += " · " + std::to_string(items.idle) + " idle";
  info(count);
  if (n > 0) {
    sep();
    info("Needs you");
    for (const auto& r : items.needs) item("tray:agent:" + r.session_id, "⚠  " + r.name + "  —  " + r.detail);
  }
  if (w > 0) {
    sep();
    info("Working");
    for (std::size_t i = 0; i < std::min<std::size_t>(w, 5); ++i) {
      const auto& r = items.working[i];
      item("tray:agent:" + r.session_id, "●  " + r.name + "  —  " + r.detail);
    }
    if (w > 5) item("tray:view:agents", "…and " + std::to_string(w - 5) + " more");
  }
  if (items.underway) {
    sep();
    out.push_back({Kind::check, "tray:underway", "Underway · " + items.underway->title, items.underway->enabled});
    if (items.underway->enabled && !items.underway->detail.empty())
      info("     " + clip_text(items.underway->detail, 60));
  }
  std::vector<MenuEntry> group;
  if (items.today || items.usage) {
    std::string t = items.today ? "Today $" + fixed2(*items.today) : "Today";
    if (items.usage) t += "  ·  " + *items.usage;
    group.push_back({Kind::item, "tray:view:costs", t, false});
  }
  if (items.next) group.push_back({Kind::item, "tray:view:queue", *items.next, false});
  if (!group.empty()) {
    sep();
    out.insert(out.end(), group.begin(), group.end());
  }
  sep();
  item("tray:show", "Show Korvane");
  item("tray:new", "New Agent…");
  item("tray:quit", "Quit Korvane");
  return out;
}

std::vector<platform::MenuItem> native_menu(const std::vector<MenuEntry>& entries) {
  std::vector<platform::MenuItem> out;
  for (const auto& e : entries) {
    switch (e.kind) {
      case Kind::separator:
        out.push_back(platform::MenuItem::separator());
        break;
      case Kind::info:
        out.push_back(platform::MenuItem::info(e.title));
        break;
      case Kind::item:
        out.push_back(platform::MenuItem::action(e.id, e.title));
        break;
      case Kind::check:
        out.push_back(platform::MenuItem::check(e.id, e.title, e.checked));
        break;
    }
  }
  return out;
}

namespace {

bool same_shape(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].shape() != b[i].shape()) return false;
  return true;
}

// Installs `entries` on the status item, in place when the shape is unchanged.
// Event-loop thread.
void apply_entries(platform::Tray& native, std::optional<std::vector<MenuEntry>>& stored,
                   std::vector<MenuEntry> entries) {
  if (stored && same_shape(*stored, entries)) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& now = entries[i];
      if (now == (*stored)[i] || now.kind == Kind::separator) continue;
      (void)native.set_item_text(kTrayId, i, now.title);
      if (now.kind == Kind::check) (void)native.set_item_checked(kTrayId, i, now.checked);
    }
    stored = std::move(entries);
    return;
  }
  if (native.set_menu(kTrayId, native_menu(entries))) stored = std::move(entries);
}

std::optional<std::string> count_title(std::uint64_t n) {
  if (n == 0) return std::nullopt;
  return std::to_string(n);
}

}  // namespace

TraySources shared_folder_tray_sources() {
  TraySources s;
  // The cache's shared listing: only records that changed are read again.
  s.sessions = [] { return session_cache().listing(claude_dir(), system_clock()); };
  s.queues = [] { return list_queue_files(korvane_dir() / "queue"); };
  return s;
}

std::optional<TrayUnderway> tray_underway(const Underway& underway) {
  auto status = underway_snapshot(underway);
  if (!status) return std::nullopt;
  const bool on = status->settings.enabled;
  return TrayUnderway{status->title, on, on ? status->detail : std::string()};
}

namespace {
void rebuild_now(const WindowContext& cx, Tray& tray, const json& cli_agents, const TraySources& sources) {
  auto* loop = cx.platform.loop;
  auto& native = *cx.platform.tray;
  if (!loop->call([&] { return native.exists(kTrayId); })) return;
  TrayInputs in;
  if (sources.sessions) in.sessions = sources.sessions();
  in.cli_agents = cli_agents;
  if (sources.queues) in.queues = sources.queues();
  in.now = cx.clock.wall_ms();
  {
    std::lock_guard lock(tray.today_mu);
    in.today = tray.today;
  }
  if (sources.underway) in.underway = sources.underway();
  in.due_at = sources.due_at;
  const bool queued = has_queued_items(in.queues);
  {
    // The same records (the cache's listing object is kept while none
    // changed), agents and lines, before anything shown reads differently:
    // the items would be the last ones again.
    std::lock_guard lock(tray.last_mu);
    const auto& g = tray.gathered;
    if (!queued && g && g->sessions == in.sessions && in.now >= g->at && in.now < g->until &&
        g->cli_agents == in.cli_agents && g->today == in.today && g->underway == in.underway)
      return;
  }
  std::uint64_t until = 0;
  TrayItems items = gather_tray_items(in, &until);
  {
    std::lock_guard lock(tray.last_mu);
    tray.gathered = Tray::Gathered{in.sessions, in.cli_agents, in.today, in.underway, in.now, until};
    if (tray.last && *tray.last == items) return;
    tray.last = items;
  }
  {
    std::lock_guard lock(tray.menu_mu);
    auto entries = tray_entries(items);
    loop->call([&] { apply_entries(native, tray.menu, std::move(entries)); });
  }
  loop->call([&] { (void)native.set_title(kTrayId, count_title(items.needs.size())); });
}

}  // namespace

void tray_rebuild(const WindowContext& cx, Tray& tray, const json& cli_agents, const TraySources& sources) {
  try {
    rebuild_now(cx, tray, cli_agents, sources);
  } catch (const std::future_error&) {
    // The event loop is gone: the process is ending.
  }
}

void on_tray_menu(const WindowContext& cx, Tray& tray, const std::string& id, const TrayActions& actions) {
  auto navigate = [&](json payload) {
    show_main_window(cx);
    cx.platform.events->emit(events::kNavigate, payload);
  };
  if (id.starts_with("tray:agent:")) {
    navigate(json{{"kind", "agent"}, {"id", id.substr(11)}});
  } else if (id.starts_with("tray:view:")) {
    navigate(json{{"kind", id.substr(10)}});
  } else if (id == "tray:underway") {
    if (actions.underway) actions.underway();
    {
      std::lock_guard lock(tray.last_mu);
      tray.last.reset();
      tray.gathered.reset();
    }
    // The toolkit flipped the mark on the click; the item shows the stored state
    // until a rebuild brings the new one.
    std::lock_guard lock(tray.menu_mu);
    if (tray.menu)
      for (std::size_t i = 0; i < tray.menu->size(); ++i)
        if ((*tray.menu)[i].kind == Kind::check)
          (void)cx.platform.tray->set_item_checked(kTrayId, i, (*tray.menu)[i].checked);
  } else if (id == "tray:show") {
    show_main_window(cx);
  } else if (id == "tray:quit") {
    if (actions.quit) actions.quit();
  } else if (id == "tray:new") {
    show_main_window(cx);
    cx.platform.events->emit(events::kNewAgent, json(nullptr));
  }
}

void tray_underway_switch(const WindowContext& cx, Underway& underway, const std::function<void(const Settings&)>& save,
                          const std::function<void()>& tick) {
  const Settings copy = settings_snapshot(underway);
  if (!copy.enabled && !copy.acknowledged) {
    show_main_window(cx);
    cx.platform.events->emit(events::kUnderwayPanel, json(nullptr));
    return;
  }
  {
    auto& record = *underway.record;
    std::lock_guard lock(record.mutex);
    const bool was_on = record.settings.enabled;
    record.settings.enabled = !copy.enabled;
    if (copy.enabled)
      record.settings.enabled_at.reset();
    else if (!was_on)
      record.settings.enabled_at = std::int64_t(cx.clock.wall_ms());
    // A pass that started before this change must not store its card over it.
    ++record.generation;
    if (save) save(record.settings);
  }
  if (tick) tick();
}

WindowResult cmd_set_attention(const WindowContext& cx, std::uint64_t count) {
  auto& native = *cx.platform.tray;
  if (!native.exists(kTrayId)) return json(nullptr);
  (void)native.set_title(kTrayId, count_title(count));
  std::string tip = count == 0   ? "Korvane: nothing needs you"
                    : count == 1 ? "Korvane: 1 agent needs you"
                                 : "Korvane: " + std::to_string(count) + " agents need you";
  (void)native.set_tooltip(kTrayId, tip);
  return json(nullptr);
}

WindowResult cmd_tray_today(Tray& tray, std::optional<double> usd) {
  std::lock_guard lock(tray.today_mu);
  tray.today = usd;
  return json(nullptr);
}

}  // namespace korvane
