#include "workspaces/bodies.h"

#include "workspaces/archive.h"
#include "workspaces/favicon.h"
#include "workspaces/runner.h"

namespace korvane {

std::expected<ordered_json, std::string> fetch_favicon_answer(const std::string& url, std::function<bool()> cancelled) {
  FetchLimits limits;
  limits.cancelled = std::move(cancelled);
  auto icon = find_favicon(url, limits);
  if (!icon) return std::unexpected(icon.error());
  return ordered_json(*icon);
}

std::expected<ordered_json, std::string> workspace_archive_answer(platform::Emitter* events, const std::string& cwd,
                                                                  const EnvView& env) {
  auto archived = archive_worktree(events, cwd, env);
  if (!archived) return std::unexpected(archived.error());
  return ordered_json(*archived);
}

std::expected<ordered_json, std::string> workspace_setup_answer(platform::Emitter* events, const std::string& cwd,
                                                                const EnvView& env) {
  auto ran = run_setup_script(events, cwd, env);
  if (!ran) return std::unexpected(ran.error());
  return ordered_json();
}

}  // namespace korvane
