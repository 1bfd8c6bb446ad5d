#pragma once
// The workspaces side of the page commands fetch_favicon, workspace_archive and
// workspace_setup (agent_changes is `agent_changes` of changes.h): parsed
// arguments in, the JSON answer or the error sentence out. Each blocks until git,
// the scripts or the network answer, so callers run them off the event loop.
#include <expected>
#include <functional>
#include <string>

#include "app/env_view.h"
#include "base/json.h"
#include "platform/events.h"

namespace korvane {

// The icon as a data: URL text. The fetches stop once `cancelled` says so.
std::expected<ordered_json, std::string> fetch_favicon_answer(const std::string& url,
                                                              std::function<bool()> cancelled = {});
// The result sentence; script progress goes out through `events`.
std::expected<ordered_json, std::string> workspace_archive_answer(platform::Emitter* events, const std::string& cwd,
                                                                  const EnvView& env = EnvView::process());
// null once the setup script succeeded.
std::expected<ordered_json, std::string> workspace_setup_answer(platform::Emitter* events, const std::string& cwd,
                                                                const EnvView& env = EnvView::process());

}  // namespace korvane
