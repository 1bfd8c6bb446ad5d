#pragma once
// Where the hand-offs in progress are kept between runs.
#include <filesystem>
#include <optional>

#include "app/env_view.h"

namespace korvane {

// <data dir>/handoffs.json; none without a data folder.
std::optional<std::filesystem::path> handoffs_file(const EnvView& env = EnvView::process());

}  // namespace korvane
