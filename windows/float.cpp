#include "windows/float.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/events.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/rewrite.h"

namespace korvane {
namespace {

constexpr const char* kFloatPrefix = "float-";
constexpr const char* kNotAFloat = "Not an agent's window.";

std::optional<std::string> float_value(WindowState& s, const std::string& label) {
  std::lock_guard lock(s.float_mu);
  auto it = s.float_registry.find(label);
  if (it == s.float_registry.end()) return std::nullopt;
  return it->second;
}

bool is_grid_label(WindowState& s, const std::string& label) {
  std::lock_guard lock(s.grid_mu);
  return s.grid_registry.contains(label);
}

// Show, un-minimise, focus: only the focus error counts.
std::expected<void, std::string> raise(const WindowContext& cx, const std::string& label) {
  (void)cx.platform.windows->show(label);
  (void)cx.platform.windows->unminimize(label);
  return cx.platform.windows->focus(label);
}

WindowResult close_result(const WindowContext& cx, const std::string& label) {
  auto r = cx.platform.windows->close(label);
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

}  // namespace

bool is_valid_window_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::optional<std::string> window_showing(WindowState& s, const std::string& id) {
  {
    std::lock_guard lock(s.float_mu);
    for (const auto& [label, value] : s.float_registry)
      if (value == id) return label;
  }
  std::lock_guard lock(s.grid_mu);
  for (const auto& [label, sessions] : s.grid_registry)
    if (std::find(sessions.begin(), sessions.end(), id) != sessions.end()) return label;
  return std::nullopt;
}

json floats_list(WindowState& s) {
  json out = json::array();
  {
    std::lock_guard lock(s.float_mu);
    for (const auto& [label, value] : s.float_registry)
      if (!value.starts_with("grid-")) out.push_back(value);
  }
  std::lock_guard lock(s.grid_mu);
  for (const auto& [label, sessions] : s.grid_registry)
    for (const auto& id : sessions) out.push_back(id);
  return out;
}

void emit_floats(const WindowContext& cx) { cx.platform.events->emit(events::kFloats, floats_list(cx.state)); }

void show_main_window(const WindowContext& cx) {
  cx.state.main_window_shown = true;
  if (!cx.platform.windows->exists("main")) return;
  (void)raise(cx, "main");
}

std::expected<void, std::string> open_float(const WindowContext& cx, const std::string& id, const std::string& title,
                                            const std::optional<Frame>& frame) {
  auto& windows = *cx.platform.windows;
  if (auto label = window_showing(cx.state, id); label && windows.exists(*label)) return raise(cx, *label);
  if (!is_valid_window_id(id)) return std::unexpected(std::string("not a session id"));

  platform::WindowOptions options;
  options.label = kFloatPrefix + id;
  options.title = title;
  options.width = 900;
  options.height = 680;
  options.min_width = 420;
  options.min_height = 320;
  // The id holds letters, digits and '-' only, so it is safe inside the quotes.
  options.init_script = "window.__KORVANE_FLOAT__ = '" + id + "';";
  if (auto r = windows.create(options); !r) return std::unexpected(r.error());
  if (frame) apply_frame(cx, options.label, *frame);
  {
    std::lock_guard lock(cx.state.float_mu);
    cx.state.float_registry[options.label] = id;
  }
  emit_floats(cx);
  schedule_windows_save(cx);
  return {};
}

bool float_focus(const WindowContext& cx, const std::string& session_id, const json& payload) {
  auto label = window_showing(cx.state, session_id);
  if (!label || !cx.platform.windows->exists(*label)) return false;
  (void)raise(cx, *label);
  cx.platform.events->emit_to(*label, events::kFocus, payload);
  return true;
}

// --- grids -------------------------------------------------------------------------

std::string new_grid_id(const WindowContext& cx) {
  const std::uint64_t now = cx.clock.wall_ms();
  std::uint64_t last = cx.state.last_grid_ms.load();
  std::uint64_t next = 0;
  do {
    next = std::max(now, last + 1);
  } while (!cx.state.last_grid_ms.compare_exchange_weak(last, next));
  return "grid-" + std::to_string(next);
}

json first_grid_state(const std::vector<std::string>& sessions) {
  const std::size_t n = sessions.size();
  const char* layout = n <= 2 ? "2v" : n == 3 ? "3v" : n == 4 ? "4" : n == 5 ? "c122" : "c222";
  json panes = json::array();
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 6); ++i) panes.push_back(sessions[i]);
  return json{{"active", 0}, {"layout", layout}, {"panes", panes}};
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kPageStateLimit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

json load_grids(WindowState& s) {
  auto folder = s.data_folder ? s.data_folder() : std::nullopt;
  if (!folder) return json::object();
  auto text = read_text_file(*folder / "grids.json");
  if (!text) return json::object();
  auto parsed = parse_strict(*text);
  if (!parsed || !parsed->is_object()) return json::object();
  return *parsed;
}

std::expected<void, std::string> save_grid_state(WindowState& s, const std::string& id, const json& grid_state) {
  // Like the other page states, a grid's and the whole file's text stay within
  // 4 MiB: a page cannot fill the disk or make every later load slow.
  if (!dump_pretty_within(grid_state, kPageStateLimit)) return std::unexpected(std::string(kPageStateTooLarge));
  if (s.may_write_grids && !s.may_write_grids()) return {};
  auto folder = s.data_folder ? s.data_folder() : std::nullopt;
  if (!folder) return {};
  const auto path = *folder / "grids.json";
  std::lock_guard lock(path_mutex(path));
  // Every grid window's layout is in the one file: one that cannot be read is
  // kept aside, never replaced by this grid alone.
  auto stored = read_for_rewrite(path, [](const json& value) { return value.is_object(); });
  if (!stored) return std::unexpected(stored.error());
  json all = *stored ? std::move(**stored) : json::object();
  all[id] = grid_state;
  const std::string text = dump_compact(all);
  if (text.size() > kPageStateLimit) return std::unexpected(std::string(kPageStateTooLarge));
  (void)make_private_folder(*folder);  // a failure shows in the write
  return write_file_atomic(path, text, *folder / "grids.json.tmp");
}

void emit_grid_release(const WindowContext& cx, const std::string& label, const std::string& session_id) {
  cx.platform.events->emit_to(label, events::kGridRelease, json(session_id));
}

std::expected<std::string, std::string> open_grid(const WindowContext& cx, const std::vector<std::string>& sessions) {
  const std::string id = new_grid_id(cx);
  (void)save_grid_state(cx.state, id, first_grid_state(sessions));
  if (auto r = open_float(cx, id, "Korvane", std::nullopt); !r) return std::unexpected(r.error());
  return id;
}

// --- commands ----------------------------------------------------------------------

WindowResult cmd_float_open(const WindowContext& cx, const std::string& session_id, const std::string& title) {
  if (auto r = open_float(cx, session_id, title, std::nullopt); !r) return std::unexpected(r.error());
  return json(nullptr);
}

// A session id a float window may follow: a window id that is neither a grid nor a view.
bool is_session_window_id(const std::string& id) {
  return is_valid_window_id(id) && !id.starts_with("grid-") && !id.starts_with("view-");
}

WindowResult cmd_float_track(const WindowContext& cx, const std::string& caller, const std::string& session_id) {
  auto value = float_value(cx.state, caller);
  if (!value || !is_session_window_id(*value) || is_grid_label(cx.state, caller))
    return std::unexpected(std::string(kNotAFloat));
  if (!is_session_window_id(session_id)) return std::unexpected(std::string("not a session id"));
  {
    std::lock_guard lock(cx.state.float_mu);
    cx.state.float_registry[caller] = session_id;
  }
  emit_floats(cx);
  schedule_windows_save(cx);
  return json(nullptr);
}

WindowResult cmd_float_dock(const WindowContext& cx, const std::string& caller) {
  auto value = float_value(cx.state, caller);
  show_main_window(cx);
  if (value) cx.platform.events->emit_to("main", events::kFloatDocked, json(*value));
  return close_result(cx, caller);
}

WindowResult cmd_float_close(const WindowContext& cx, const std::string& caller) { return close_result(cx, caller); }

WindowResult cmd_float_recall(const WindowContext& cx, const std::string& session_id) {
  auto label = window_showing(cx.state, session_id);
  if (!label) return json(nullptr);
  if (is_grid_label(cx.state, *label)) {
    emit_grid_release(cx, *label, session_id);
    return json(nullptr);
  }
  if (!cx.platform.windows->exists(*label)) return json(nullptr);
  return close_result(cx, *label);
}

WindowResult cmd_float_jump(const WindowContext& cx, const std::string& session_id) {
  show_main_window(cx);
  cx.platform.events->emit_to("main", events::kFloatDocked, json(session_id));
  return json(nullptr);
}

WindowResult cmd_float_focus(const WindowContext& cx, const std::string& session_id, const json& focus) {
  if (float_focus(cx, session_id, focus)) return json(true);
  // No float or grid window shows the session: the main window takes the request.
  show_main_window(cx);
  cx.platform.events->emit_to("main", events::kFocus, focus);
  return json(false);
}

WindowResult cmd_floats(const WindowContext& cx) { return floats_list(cx.state); }

WindowResult cmd_grid_new(const WindowContext& cx, const std::vector<std::string>& sessions) {
  auto id = open_grid(cx, sessions);
  if (!id) return std::unexpected(id.error());
  return json(*id);
}

WindowResult cmd_float_to_grid(const WindowContext& cx, const std::string& caller, const std::string& layout) {
  auto value = float_value(cx.state, caller);
  // A grid or view window shows no single agent to start a grid with.
  if (!value || !is_session_window_id(*value) || is_grid_label(cx.state, caller))
    return std::unexpected(std::string(kNotAFloat));
  const std::string grid = new_grid_id(cx);
  (void)save_grid_state(cx.state, grid, json{{"active", 0}, {"layout", layout}, {"panes", json::array({*value})}});
  {
    std::lock_guard lock(cx.state.float_mu);
    cx.state.float_registry[caller] = grid;
  }
  {
    std::lock_guard lock(cx.state.grid_mu);
    cx.state.grid_registry[caller] = {*value};
  }
  emit_floats(cx);
  schedule_windows_save(cx);
  return json(grid);
}

WindowResult cmd_grid_track(const WindowContext& cx, const std::string& caller,
                            const std::vector<std::string>& sessions) {
  for (const auto& s : sessions) {
    auto shower = window_showing(cx.state, s);
    if (!shower || *shower == caller) continue;
    if (is_grid_label(cx.state, *shower)) {
      emit_grid_release(cx, *shower, s);
      std::lock_guard lock(cx.state.grid_mu);
      if (auto it = cx.state.grid_registry.find(*shower); it != cx.state.grid_registry.end()) std::erase(it->second, s);
    } else if (cx.platform.windows->exists(*shower)) {
      (void)cx.platform.windows->close(*shower);
    }
  }
  {
    std::lock_guard lock(cx.state.grid_mu);
    cx.state.grid_registry[caller] = sessions;
  }
  emit_floats(cx);
  return json(nullptr);
}

WindowResult cmd_grid_state_load(const WindowContext& cx, const std::string& id) {
  json all = load_grids(cx.state);
  auto it = all.find(id);
  return it == all.end() ? json(nullptr) : *it;
}

WindowResult cmd_grid_state_save(const WindowContext& cx, const std::string& id, const json& grid_state) {
  if (auto saved = save_grid_state(cx.state, id, grid_state); !saved) return std::unexpected(saved.error());
  return json(nullptr);
}

// --- window list, focus, palette -----------------------------------------------------

namespace {
bool window_focused(const WindowContext& cx, const std::string& label) {
  if (!cx.platform.windows->exists(label)) return false;
  auto r = cx.platform.windows->is_focused(label);
  return r && *r;
}
}  // namespace

OrderedWindowResult cmd_window_list(const WindowContext& cx) {
  auto entry = [&](const std::string& label, ordered_json id, ordered_json title, ordered_json sessions) {
    ordered_json e;
    e["label"] = label;
    e["id"] = std::move(id);
    e["focused"] = window_focused(cx, label);
    e["title"] = std::move(title);
    e["sessions"] = std::move(sessions);
    return e;
  };
  ordered_json out = ordered_json::array();
  out.push_back(entry("main", nullptr, nullptr, ordered_json::array()));
  std::vector<std::pair<std::string, std::string>> copy;
  {
    std::lock_guard lock(cx.state.float_mu);
    copy.assign(cx.state.float_registry.begin(), cx.state.float_registry.end());
  }
  std::sort(copy.begin(), copy.end());
  for (const auto& [label, value] : copy) {
    ordered_json title = nullptr;
    if (cx.platform.windows->exists(label))
      if (auto t = cx.platform.windows->title(label)) title = *t;
    ordered_json sessions = ordered_json::array();
    {
      std::lock_guard lock(cx.state.grid_mu);
      if (auto it = cx.state.grid_registry.find(label); it != cx.state.grid_registry.end()) sessions = it->second;
    }
    out.push_back(entry(label, value, std::move(title), std::move(sessions)));
  }
  return out;
}

WindowResult cmd_window_focus(const WindowContext& cx, const std::string& label) {
  if (label == "main") {
    show_main_window(cx);
    return json(nullptr);
  }
  if (!cx.platform.windows->exists(label)) return std::unexpected(std::string("That window is closed."));
  if (auto r = raise(cx, label); !r) return std::unexpected(r.error());
  return json(nullptr);
}

WindowResult cmd_palette_pick(const WindowContext& cx, const json& target) {
  show_main_window(cx);
  cx.platform.events->emit_to("main", events::kPalettePick, target);
  return json(nullptr);
}

}  // namespace korvane
