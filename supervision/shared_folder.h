#pragma once
// Readers of the shared folder's queue, artifact and request files. The snapshot
// command and the shared-folder watcher build the page's copy of these parts from
// them. A missing or unreadable folder gives an empty result; files that cannot be
// read or parsed are left out one by one.
#include <filesystem>

#include "app/env_view.h"
#include "base/json.h"
#include "base/raw_json.h"

namespace korvane {

// session id -> {"queue": <id>.json, "sent": <id>.sent.json}, each member present
// only when its file parses. Names beginning with a dot are skipped.
json read_queues(const std::filesystem::path& folder);

// Every <artifacts>/<a>/<b>/manifest.json that parses to an object (or null), with
// "dir" set to the path of its folder, in listing order.
json read_artifacts(const std::filesystem::path& artifacts_folder);

// session id -> the parsed requests/<id>.json.
json read_requests(const std::filesystem::path& folder);

// The page store's starting point: {"sessions", "queues", "artifacts", "requests"}
// of <claude dir>/korvane, in that order, as compact JSON text. A part whose
// folder cannot be opened is empty, and "errors" (present only then) holds one
// sentence naming each such folder.
RawJson load_snapshot(const EnvView& env = EnvView::process());

}  // namespace korvane
