#pragma once
// Downloads in any of our web views, the in-app browser included: a save dialog
// over the window that started it asks where the file goes. Nothing is written
// until the user confirms; a dismissed dialog cancels the download.
#include <webkit2/webkit2.h>

namespace korvane::platform {

// Call from "download-started", before the response arrives.
void ask_where_to_save(WebKitDownload* download);

}  // namespace korvane::platform
