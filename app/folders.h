#pragma once
// The folders the application works in. Each is derived afresh at every call, so
// the environment is read where the folder is used.
#include <filesystem>
#include <optional>

#include "app/env_view.h"

namespace korvane {

// The application's identifier, the last component of its data folder.
inline constexpr const char* kBundleId = "com.korvane.desktop";
// The identifier and shared-folder name of the earlier release.
inline constexpr const char* kLegacyBundleId = "com.pennrow.tessel";
inline constexpr const char* kLegacySharedName = "tessel";

// Claude Code's folder: CLAUDE_CONFIG_DIR taken unchanged (even empty, no `~`
// expansion), else <home>/.claude, else the relative path ".claude".
std::filesystem::path claude_dir(const EnvView& env = EnvView::process());
// The folder shared with the companion plugin: <claude dir>/korvane.
std::filesystem::path korvane_dir(const EnvView& env = EnvView::process());

// XDG_DATA_HOME when set to an absolute path, else <home>/.local/share; none when
// neither is known.
std::optional<std::filesystem::path> xdg_data_home(const EnvView& env = EnvView::process());
// The application data folder <data home>/com.korvane.desktop. None in screenshot
// runs of preview mode (KORVANE_PREVIEW and KORVANE_SHOT both present, any value)
// and when no data home is known.
std::optional<std::filesystem::path> data_dir(const EnvView& env = EnvView::process());
// The log folder: $XDG_STATE_HOME/Korvane, default <home>/.local/state/Korvane.
std::optional<std::filesystem::path> log_dir(const EnvView& env = EnvView::process());

}  // namespace korvane
