#pragma once
// The page's view of hand-offs in progress, of followed transcripts and of the
// running agents.
#include <expected>
#include <string>

#include "app/app.h"
#include "app/env_view.h"
#include "commands/bodies.h"
#include "supervision/handoff.h"

namespace korvane {

// Withdraws the session's hand-off: its request file and every record of it; the
// list is saved and sent to the pages even when nothing was removed.
std::expected<void, std::string> handoff_cancel(App& app, Handoffs& handoffs, const std::string& session_id,
                                                const EnvView& env = EnvView::process());

void bind_handoff_commands(BodyRegistry& registry);

}  // namespace korvane
