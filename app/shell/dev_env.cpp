#include "app/shell/dev_env.h"

#include <fmt/format.h>

#include "base/text.h"

namespace korvane {
namespace {

json text_or_null(const EnvView& env, std::string_view name) {
  auto v = env.get(name);
  if (!v || !is_valid_utf8(*v)) return nullptr;
  return *v;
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
  auto pv_text = [&](std::string_view name) -> json { return preview ? text_or_null(env, name) : json(nullptr); };
  auto pv_flag = [&](std::string_view name) { return preview && env.present(name); };
  ordered_json out;
  out["preview"] = preview;
  out["select"] = text_or_null(env, "KORVANE_SELECT");
  out["tab"] = text_or_null(env, "KORVANE_TAB");
  out["debugMenu"] = pv_text("KORVANE_DEBUG_MENU");
  out["view"] = pv_text("KORVANE_VIEW");
  out["rail"] = pv_flag("KORVANE_RAIL");
  out["inspectorHidden"] = pv_flag("KORVANE_INSPECTOR_HIDDEN");
  out["attach"] = pv_flag("KORVANE_PREVIEW_ATTACH");
  out["probe"] = pv_flag("KORVANE_TERM_PROBE");
  out["tip"] = pv_text("KORVANE_TIP");
  out["shot"] = pv_flag("KORVANE_SHOT");
  out["sort"] = pv_text("KORVANE_SORT");
  return out;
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
