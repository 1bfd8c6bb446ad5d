#pragma once
// Files dropped on a web view. WebKit hands the page only the names of dropped
// files; GTK gives the view the drop's URI list, so the host passes the paths on
// to the page with the point of the drop.
#include <functional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace korvane::platform {

// The local paths named by a URI list; other addresses are left out.
std::vector<std::string> local_paths(const std::vector<std::string>& uris);

// Calls `dropped` (on the main thread) with the paths and the point, in the
// view's coordinates, of every drop of local files on `view`, for as long as the
// view lives. The view's own handling of the drop goes on as before.
using FilesDropped = std::function<void(const std::vector<std::string>& paths, int x, int y)>;
void watch_file_drops(WebKitWebView* view, FilesDropped dropped);

}  // namespace korvane::platform
