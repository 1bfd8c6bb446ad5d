#pragma once
// Two small command bodies of the shell: the developer and preview switches the
// page reads once at start (`dev_env`), and the page's own log lines
// (`frontend_log`).
#include <cstdio>
#include <string>
#include <string_view>

#include "app/env_view.h"
#include "base/json.h"

namespace korvane {

// {preview, select, tab, debugMenu, view, rail, inspectorHidden, attach, probe,
// tip, shot, sort}, in this order, read at every call. The preview-only switches
// stay null/false without KORVANE_PREVIEW; a text that is not valid UTF-8 is null.
ordered_json dev_env(const EnvView& env = EnvView::process());

// "[webview <level>] <message>" and one line feed. Line breaks inside the level or
// the message are written as "\n" and "\r" (and a backslash as "\\"), so a page
// can never forge further log lines.
std::string frontend_log_line(std::string_view level, std::string_view message);
void frontend_log(std::string_view level, std::string_view message, std::FILE* out = stderr);

}  // namespace korvane
