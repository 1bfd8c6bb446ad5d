#pragma once
// Moving the folders of the earlier release (product "tessel") into the current ones.
#include <filesystem>

#include "app/env_view.h"

namespace korvane {

// Moves every entry of `old_dir` into `new_dir` without overwriting anything: an
// entry whose name is free in `new_dir` is renamed there; a folder meeting a folder
// is merged recursively; anything else stays. `old_dir` is removed when it ends up
// empty. Failures are swallowed. Symbolic links inside the old tree are moved as
// links or left, never followed, so nothing outside that tree is ever moved.
void merge_legacy_dir(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir);

// The two merges of start-up: <claude dir>/tessel into <claude dir>/korvane, and
// <data home>/com.pennrow.tessel into <data home>/com.korvane.desktop (skipped when
// no data home is known). Both run in every mode.
void merge_legacy_folders(const EnvView& env = EnvView::process());

}  // namespace korvane
