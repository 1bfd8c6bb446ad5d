#pragma once
// The page's own records kept between runs in the data folder, stored and given
// back as opaque JSON: ui-state.json (window layout) and sidebar-order.json.
#include <expected>
#include <string>

#include "app/env_view.h"
#include "base/json.h"

namespace korvane {

inline constexpr const char* kUiStateFile = "ui-state.json";
inline constexpr const char* kSidebarOrderFile = "sidebar-order.json";

// The stored value; null when the data folder, the file or its JSON is missing.
// The sidebar order comes from the file KORVANE_ORDER names in preview mode.
json load_page_state(const char* file, const EnvView& env = EnvView::process());
// Writes the value pretty through "<file>.tmp" and a rename; nothing in preview
// mode. Errors: "no app data dir" or the system's text.
std::expected<void, std::string> save_page_state(const char* file, const json& value,
                                                 const EnvView& env = EnvView::process());
}  // namespace korvane
