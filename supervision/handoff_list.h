#pragma once
// The hand-offs in progress as the page sees them, kept in handoffs.json.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/env_view.h"
#include "supervision/handoff.h"

namespace korvane {

// <data dir>/handoffs.json; none without a data folder.
std::optional<std::filesystem::path> handoffs_file(const EnvView& env = EnvView::process());

// Withdraws the session's hand-off: its request file and every record of it; the
// list is saved and sent to the pages even when nothing was removed.
std::expected<void, std::string> handoff_cancel(App& app, Handoffs& handoffs, const std::string& session_id,
                                                const EnvView& env = EnvView::process());
}  // namespace korvane
