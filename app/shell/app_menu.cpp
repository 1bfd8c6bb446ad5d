#include "app/shell/app_menu.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "app/events.h"
#include "app/folders.h"
#include "base/atomic_write.h"
#include "config/build_info.h"

namespace korvane {

using platform::MenuItem;
using platform::StandardItem;

namespace {

std::mutex& identity_mutex() {
  static std::mutex m;
  return m;
}
std::pair<std::string, std::string>& identity() {
  static std::pair<std::string, std::string> id{build_info::kRepositoryUrl, build_info::kVersion};
  return id;
}

bool path_exists(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

}  // namespace

void set_issue_identity(std::string repository, std::string version) {
  std::lock_guard lock(identity_mutex());
  identity() = {std::move(repository), std::move(version)};
}

std::vector<MenuItem> build_app_menu(const EnvView& env) {
  auto item = [](const char* id, const char* text, std::optional<std::string> accel = std::nullopt) {
    MenuItem m = MenuItem::action(id, text);
    m.accelerator = std::move(accel);
    return m;
  };
  std::vector<MenuItem> app = {
      item("app:about", "About Korvane"),
      MenuItem::separator(),
      MenuItem::check("app:progress-calls", "Show Progress Reports in Chat", progress_calls_enabled(env)),
      MenuItem::separator(),
      MenuItem::predefined(StandardItem::quit),
  };
  std::vector<MenuItem> edit = {
      MenuItem::predefined(StandardItem::undo),
      MenuItem::predefined(StandardItem::redo),
      MenuItem::separator(),
      MenuItem::predefined(StandardItem::cut),
      MenuItem::predefined(StandardItem::copy),
      MenuItem::predefined(StandardItem::paste),
      MenuItem::predefined(StandardItem::select_all),
  };
  std::vector<MenuItem> window = {
      item("window:new-grid", "New Window", "CmdOrCtrl+Alt+N"),
      MenuItem::separator(),
      MenuItem::predefined(StandardItem::minimize),
      MenuItem::predefined(StandardItem::zoom),
      MenuItem::predefined(StandardItem::fullscreen),
  };
  std::vector<MenuItem> help = {
      item("help:welcome", "Welcome Tour"),
      item("help:shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/"),
      MenuItem::separator(),
      item("help:feedback", "Send Feedback\u2026"),
      item("help:bug", "Report a Bug\u2026"),
      item("help:star", "Star Korvane on GitHub\u2026"),
      MenuItem::separator(),
      item("help:updates", "Check for Updates\u2026"),
      MenuItem::check("help:telemetry", "Share Anonymous Usage Stats", usage_sharing_on(env)),
  };
  return {MenuItem::submenu("Korvane", std::move(app)), MenuItem::submenu("Edit", std::move(edit)),
          MenuItem::submenu("Window", std::move(window)), MenuItem::submenu("Help", std::move(help))};
}

std::filesystem::path korvane_settings_path(const EnvView& env) { return korvane_dir(env) / "settings.json"; }

json read_korvane_setting(const EnvView& env) {
  auto value = read_json_file(korvane_settings_path(env));
  return value && value->is_object() ? *value : json::object();
}

bool progress_calls_enabled(const EnvView& env) {
  auto settings = read_korvane_setting(env);
  auto it = settings.find("showProgressCalls");
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

bool toggle_progress_calls(const EnvView& env) {
  const auto path = korvane_settings_path(env);
  std::lock_guard lock(path_mutex(path));
  json settings = json::object();
  if (path_exists(path)) {
    auto value = read_json_file(path);
    // Something we cannot read as an object stays as it is.
    if (!value || !value->is_object()) return progress_calls_enabled(env);
    settings = *value;
  }
  const bool current = settings.contains("showProgressCalls") && settings["showProgressCalls"].is_boolean() &&
                       settings["showProgressCalls"].get<bool>();
  settings["showProgressCalls"] = !current;
  auto tmp = path;
  tmp += ".tmp";
  if (!write_file_atomic(path, dump_compact(settings), tmp)) return current;
  return !current;
}

bool usage_sharing_on(const EnvView& env) {
  auto dir = data_dir(env);
  return dir && !path_exists(*dir / "telemetry-off");
}

bool toggle_usage_sharing(const EnvView& env) {
  auto dir = data_dir(env);
  if (!dir) return false;
  const auto marker = *dir / "telemetry-off";
  std::error_code ec;
  if (path_exists(marker)) {
    std::filesystem::remove(marker, ec);
  } else {
    (void)make_private_folder(*dir);
    (void)write_file_atomic(marker, "");
  }
  return usage_sharing_on(env);
}

std::string url_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::expected<std::string, std::string> issue_url(std::string_view kind, std::string_view repository,
                                                  std::string_view version, std::string_view os_version) {
  std::string templ;
  if (kind == "feedback")
    templ = "feedback.yml";
  else if (kind == "bug")
    templ = "bug.yml";
  else
    return std::unexpected("unknown issue kind " + std::string(kind));
  const std::string os = std::string(os_version) + " \u00b7 " + kArch;
  return std::string(repository) + "/issues/new?template=" + templ + "&version=" + url_encode(version) +
         "&macos=" + url_encode(os);
}

std::expected<void, std::string> open_issue(App& app, const ShellServices& services, std::string_view kind) {
  std::pair<std::string, std::string> id;
  {
    std::lock_guard lock(identity_mutex());
    id = identity();
  }
  auto url = issue_url(kind, id.first, id.second, services.os_version ? services.os_version() : "");
  if (!url) return std::unexpected(url.error());
  auto opened = app.platform.opener->open_url(*url);
  if (!opened) return std::unexpected(opened.error());
  return {};
}

void on_menu_event(App& app, const ShellServices& services, const std::string& id, const EnvView& env) {
  auto emit_all = [&](const char* name) { app.platform.events->emit(name, nullptr); };
  // The check marks show what the files hold after a toggle, also when the
  // write failed: the bar is put up again with marks read from the files.
  auto refresh_bar = [&] { (void)app.platform.menus->set_menu_bar(build_app_menu(env)); };
  if (id.starts_with("ui:")) {
    if (services.send_page_menu_pick) services.send_page_menu_pick(app, id.substr(3));
  } else if (id == "app:about") {
    if (services.show_main_window) services.show_main_window(app);
    emit_all(events::kAbout);
  } else if (id == "help:shortcuts") {
    emit_all(events::kShortcuts);
  } else if (id == "help:telemetry") {
    toggle_usage_sharing(env);
    refresh_bar();
  } else if (id == "help:feedback" || id == "help:bug") {
    (void)open_issue(app, services, id == "help:bug" ? "bug" : "feedback");
  } else if (id == "help:welcome") {
    if (services.show_main_window) services.show_main_window(app);
    emit_all(events::kWelcome);
  } else if (id == "window:new-grid") {
    if (services.open_grid) services.open_grid(app, {});
  } else if (id == "help:star" || id == "help:updates") {
    auto task = id == "help:star" ? services.star_prompt : services.check_for_update;
    if (task && app.runtime) app.runtime->spawn([&app, task] { task(app); });
  } else if (id == "app:progress-calls") {
    toggle_progress_calls(env);
    refresh_bar();
  }
}

}  // namespace korvane
