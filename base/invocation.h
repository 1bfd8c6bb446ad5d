#pragma once
// One call of a page command, as a host hands it to the dispatch.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/caller_page.h"
#include "base/json.h"
#include "base/raw_json.h"

namespace korvane {

// A JSON value, or an error sentence shown to the user as it stands. Replies keep
// insertion order: a record built member by member keeps its declared order, and
// a `json` map converted into it stays sorted.
using CommandResult = std::expected<ordered_json, std::string>;
// JSON text written by the command itself (see raw_json.h), or an error sentence.
using RawResult = std::expected<RawJson, std::string>;

struct Invocation {
  std::string command;
  json payload = json::object();             // normally one object, a member per argument
  bool bytes_payload = false;                // the host received raw bytes instead of JSON
  std::string window_label;                  // the calling window ("main", "float-…")
  std::function<void(CommandResult)> reply;  // used exactly once, unless the caller has gone
  // Set by a host that sends written JSON text as it stands: a command that writes
  // its answer as text replies through it instead of `reply`. Without it the text
  // is read back into a value for `reply`.
  std::function<void(RawResult)> reply_raw;
  // The calling page. Once it has gone, queued work for it is dropped unrun and
  // unanswered, as nobody is left to read the answer, and what it held is released.
  std::shared_ptr<CallerPage> page;

  bool caller_gone() const { return page && page->gone(); }
};

}  // namespace korvane
