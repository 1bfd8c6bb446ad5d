#include "windows/frames.h"

#include <cmath>
#include <future>
#include <iostream>
#include <sstream>

#include "app/events.h"
#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/environment.h"
#include "base/threads.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

std::optional<Frame> read_frame(const json& v) {
  if (!v.is_object()) return std::nullopt;
  Frame f;
  for (auto [key, field] : {std::pair{"x", &f.x}, {"y", &f.y}, {"w", &f.w}, {"h", &f.h}}) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_number()) return std::nullopt;
    *field = it->get<double>();
  }
  for (auto [key, field] : {std::pair{"zoomed", &f.zoomed}, {"full", &f.full}}) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    if (!it->is_boolean()) return std::nullopt;
    *field = it->get<bool>();
  }
  return f;
}

ordered_json write_frame(const Frame& f) {
  return ordered_json{{"x", f.x}, {"y", f.y}, {"w", f.w}, {"h", f.h}, {"zoomed", f.zoomed}, {"full", f.full}};
}

void log_line(const WindowContext& cx, const std::string& line) {
  if (cx.state.log_line)
    cx.state.log_line(line);
  else
    std::cerr << line << '\n';
}

}  // namespace

std::optional<std::filesystem::path> windows_json_path() {
  if (is_preview()) {
    auto p = env_var("KORVANE_WINDOWS");
    if (!p) return std::nullopt;
    return std::filesystem::path(*p);
  }
  auto data = data_dir();
  if (!data) return std::nullopt;
  return *data / "windows.json";
}

std::optional<Saved> parse_saved_windows(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Saved saved;
  if (auto it = parsed->find("main"); it != parsed->end() && !it->is_null()) {
    saved.main = read_frame(*it);
    if (!saved.main) return std::nullopt;
  }
  if (auto it = parsed->find("floats"); it != parsed->end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& entry : *it) {
      if (!entry.is_object()) return std::nullopt;
      auto id = entry.find("id");
      auto title = entry.find("title");
      auto frame = entry.find("frame");
      if (id == entry.end() || !id->is_string() || title == entry.end() || !title->is_string() || frame == entry.end())
        return std::nullopt;
      auto f = read_frame(*frame);
      if (!f) return std::nullopt;
      saved.floats.push_back({id->get<std::string>(), title->get<std::string>(), *f});
    }
  }
  return saved;
}

std::string serialize_saved_windows(const Saved& saved) {
  ordered_json floats = ordered_json::array();
  for (const auto& f : saved.floats)
    floats.push_back(ordered_json{{"id", f.id}, {"title", f.title}, {"frame", write_frame(f.frame)}});
  ordered_json out;
  out["main"] = saved.main ? write_frame(*saved.main) : ordered_json(nullptr);
  out["floats"] = std::move(floats);
  return dump_pretty(out);
}

std::optional<Frame> logical_frame(const WindowContext& cx, const std::string& label) {
  auto f = cx.platform.windows->frame(label);
  if (!f) return std::nullopt;
  Frame out{f->x, f->y, f->width, f->height, f->maximized, f->fullscreen};
  if (std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.w) && std::isfinite(out.h)) return out;
  bool first = false;
  {
    std::lock_guard lock(cx.state.bad_frame_mu);
    first = cx.state.bad_frame_labels.insert(label).second;
  }
  if (first) log_line(cx, "window " + label + " reports a frame that is not a finite number; its frame is not saved");
  return std::nullopt;
}

bool frame_on_screen(const Frame& f, const std::vector<platform::Rect>& monitors) {
  const double px = f.x + f.w * 0.5;
  const double py = f.y + 10;
  for (const auto& r : monitors)
    if (r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height) return true;
  return false;
}

void apply_frame(const WindowContext& cx, const std::string& label, const Frame& f) {
  auto& w = *cx.platform.windows;
  if (!f.zoomed && !f.full) (void)w.set_maximized(label, false);
  (void)w.set_inner_size(label, f.w, f.h);
  (void)w.set_position(label, f.x, f.y);
  if (f.zoomed) (void)w.set_maximized(label, true);
  if (f.full) (void)w.set_fullscreen(label, true);
}

void mark_quitting(WindowState& state) {
  std::lock_guard lock(state.quit_mu);
  state.quitting = true;
}

void schedule_windows_save(const WindowContext& cx) {
  if (cx.state.quitting) return;
  if (cx.state.save_pending.exchange(true)) return;
  auto task = [cx] { save_windows(cx); };
  if (cx.state.start_saver) {
    cx.state.start_saver(std::move(task));
  } else if (!start_detached_or_log("saving the window frames", std::move(task))) {
    cx.state.save_pending = false;  // the next change tries again
  }
}

void save_windows(const WindowContext& cx) {
  cx.clock.sleep_for(500ms);
  cx.state.save_pending = false;
  if (cx.state.quitting) return;
  auto path = cx.state.windows_path ? cx.state.windows_path() : windows_json_path();
  if (!path) return;

  // Window reads belong to the event loop; a loop already gone (the process is
  // ending) leaves the file alone.
  Saved saved;
  try {
    saved = cx.platform.loop->call([&cx] {
      Saved s;
      if (cx.platform.windows->exists("main")) s.main = logical_frame(cx, "main");
      std::vector<std::pair<std::string, std::string>> copy;
      {
        std::lock_guard lock(cx.state.float_mu);
        copy.assign(cx.state.float_registry.begin(), cx.state.float_registry.end());
      }
      for (const auto& [label, id] : copy) {
        if (!cx.platform.windows->exists(label)) continue;
        auto title = cx.platform.windows->title(label);
        auto frame = logical_frame(cx, label);
        if (!frame) continue;
        s.floats.push_back({id, title ? *title : std::string(), *frame});
      }
      return s;
    });
  } catch (const std::future_error&) {
    return;
  }

  if (path->has_parent_path()) (void)make_private_folder(path->parent_path());
  auto temp = *path;
  temp.replace_extension("json.tmp");
  auto staged = StagedFile::write(*path, serialize_saved_windows(saved), temp);
  if (!staged) return;
  // A quit that began while this saver wrote keeps the frames it found on disk
  // (the staged file goes unrenamed).
  std::lock_guard lock(cx.state.quit_mu);
  if (!cx.state.quitting) (void)staged->commit();
}

void on_window_event(const WindowContext& cx, platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::moved:
    case Kind::resized:
      schedule_windows_save(cx);
      return;
    case Kind::close_requested:
      if (event.label != "main") return;
      event.prevent_close = true;
      (void)cx.platform.windows->hide("main");
      cx.state.main_window_shown = false;
      return;
    case Kind::destroyed: {
      {
        std::lock_guard lock(cx.state.grid_mu);
        cx.state.grid_registry.erase(event.label);
      }
      bool removed = false;
      {
        std::lock_guard lock(cx.state.float_mu);
        removed = cx.state.float_registry.erase(event.label) > 0;
      }
      if (removed) {
        emit_floats(cx);
        schedule_windows_save(cx);
      }
      return;
    }
  }
}

void restore_windows(const WindowContext& cx) {
  auto path = cx.state.windows_path ? cx.state.windows_path() : windows_json_path();
  if (!path) return;
  auto text = read_text_file(*path);
  if (!text) return;
  auto saved = parse_saved_windows(*text);
  if (!saved) return;
  std::vector<platform::Rect> monitors;
  if (auto list = cx.platform.displays->list())
    for (const auto& d : *list) monitors.push_back(d.bounds);
  if (saved->main && frame_on_screen(*saved->main, monitors) && cx.platform.windows->exists("main"))
    apply_frame(cx, "main", *saved->main);
  for (const auto& f : saved->floats) {
    std::optional<Frame> frame;
    if (frame_on_screen(f.frame, monitors)) frame = f.frame;
    if (auto r = open_float(cx, f.id, f.title, frame); !r)
      log_line(cx, "floating window " + f.id + " did not come back: " + r.error());
  }
}

platform::ListenerId start_windows(const WindowContext& cx) {
  if (!cx.state.windows_path) cx.state.windows_path = [] { return windows_json_path(); };
  if (!cx.state.data_folder) cx.state.data_folder = [] { return data_dir(); };
  if (!cx.state.may_write_grids) cx.state.may_write_grids = [] { return !is_preview(); };
  auto id = cx.platform.windows->add_window_listener([cx](platform::WindowEvent& e) { on_window_event(cx, e); });
  restore_windows(cx);
  return id;
}

}  // namespace korvane
