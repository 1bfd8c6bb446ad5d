#include "app/shell/dev_env.h"

#include <fmt/format.h>

#include "base/text.h"

namespace korvane {
namespace {

ordered_json text_or_null(const EnvView& env, std::string_view name) {
  auto v = env.get(name);
  if (!v || !is_valid_utf8(*v)) return nullptr;
  return std::move(*v);
}

std::string escape_breaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

}  // namespace

ordered_json dev_env(const EnvView& env) {
  const bool preview = env.present("KORVANE_PREVIEW");
  auto pv_text = [&](std::string_view name) { return preview ? text_or_null(env, name) : ordered_json(nullptr); };
  auto pv_flag = [&](std::string_view name) { return ordered_json(preview && env.present(name)); };
  // Built member by member into room made once: the page asks for it on every start.
  ordered_json::object_t out;
  out.reserve(12);
  out.emplace_back("preview", preview);
  out.emplace_back("select", text_or_null(env, "KORVANE_SELECT"));
  out.emplace_back("tab", text_or_null(env, "KORVANE_TAB"));
  out.emplace_back("debugMenu", pv_text("KORVANE_DEBUG_MENU"));
  out.emplace_back("view", pv_text("KORVANE_VIEW"));
  out.emplace_back("rail", pv_flag("KORVANE_RAIL"));
  out.emplace_back("inspectorHidden", pv_flag("KORVANE_INSPECTOR_HIDDEN"));
  out.emplace_back("attach", pv_flag("KORVANE_PREVIEW_ATTACH"));
  out.emplace_back("probe", pv_flag("KORVANE_TERM_PROBE"));
  out.emplace_back("tip", pv_text("KORVANE_TIP"));
  out.emplace_back("shot", pv_flag("KORVANE_SHOT"));
  out.emplace_back("sort", pv_text("KORVANE_SORT"));
  return ordered_json(std::move(out));
}

std::string frontend_log_line(std::string_view level, std::string_view message) {
  // One page message must not fill the log: longer ones are cut, and say so.
  constexpr std::size_t kMax = 64 * 1024;
  if (message.size() > kMax) {
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    return "[webview " + escape_breaks(level.substr(0, kMax)) + "] " + escape_breaks(message.substr(0, cut)) +
           fmt::format(" [cut: {} of {} bytes]\n", cut, message.size());
  }
  return "[webview " + escape_breaks(level) + "] " + escape_breaks(message) + "\n";
}

void frontend_log(std::string_view level, std::string_view message, std::FILE* out) {
  const std::string line = frontend_log_line(level, message);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace korvane
