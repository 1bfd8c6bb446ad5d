#pragma once
// Handing work to the desktop: opening a file with its default application,
// showing it in the file manager, the clipboard. Failures are reported as such.
#include <expected>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "base/json.h"

namespace korvane {

std::expected<void, std::string> open_path(App& app, const std::filesystem::path& path);
// Puts text on the clipboard (on the event-loop thread, which owns it).
std::expected<void, std::string> copy_text(App& app, const std::string& text);
// {"kind": "files"|"image"|"text"|"empty", "paths": [...] for files}.
std::expected<json, std::string> read_clipboard(App& app);

}  // namespace korvane
