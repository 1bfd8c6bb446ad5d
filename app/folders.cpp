#include "app/folders.h"

namespace korvane {
namespace {

// An XDG base-directory variable counts only when it holds an absolute path;
// relative values are invalid by that convention and ignored.
std::optional<std::filesystem::path> xdg_base(const EnvView& env, std::string_view var,
                                              const char* fallback_under_home) {
  if (auto value = env.get(var); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  if (auto home = env.home()) return std::filesystem::path(*home) / fallback_under_home;
  return std::nullopt;
}

}  // namespace

std::filesystem::path claude_dir(const EnvView& env) {
  if (auto dir = env.get("CLAUDE_CONFIG_DIR")) return std::filesystem::path(*dir);
  if (auto home = env.home()) return std::filesystem::path(*home) / ".claude";
  return ".claude";
}

std::filesystem::path korvane_dir(const EnvView& env) { return claude_dir(env) / "korvane"; }

std::optional<std::filesystem::path> xdg_data_home(const EnvView& env) {
  return xdg_base(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> data_dir(const EnvView& env) {
  if (env.present("KORVANE_PREVIEW") && env.present("KORVANE_SHOT")) return std::nullopt;
  if (auto base = xdg_data_home(env)) return *base / kBundleId;
  return std::nullopt;
}

std::optional<std::filesystem::path> log_dir(const EnvView& env) {
  if (auto base = xdg_base(env, "XDG_STATE_HOME", ".local/state")) return *base / "Korvane";
  return std::nullopt;
}

}  // namespace korvane
