#pragma once
// attached.json in the shared folder tells the companion plugin which terminals
// the application has open: {"sessions":[keys],"updatedAt":ms}, compact, through
// attached.json.tmp and a rename; never in preview mode; every failure silent.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "base/clock.h"

namespace korvane {

class Ptys;
struct PtySession;

// A key list taken at one moment. Writers are serialised, and a list taken
// earlier never replaces the file written from a later one.
struct AttachedSnapshot {
  std::vector<std::string> keys;
  std::uint64_t taken = 0;
};

// The keys of the registry's terminals, except those beginning "trust:". The
// caller holds the registry's lock.
AttachedSnapshot attached_keys(const std::unordered_map<std::string, PtySession>& sessions);

// The file's text: {"sessions":[…],"updatedAt":ms}.
std::string attached_text(const std::vector<std::string>& keys, std::uint64_t updated_at);

void write_attached(const AttachedSnapshot& snapshot, const Clock& clock);
// A list of this moment (the exit handling's empty list among them).
void write_attached(const std::vector<std::string>& keys, const Clock& clock = system_clock());

// Takes the keys under the registry's lock, writes after releasing it.
void publish_attached_now(Ptys& ptys, const Clock& clock);

// The background writer: publish_attached_now at once and then every 10 s, while
// `running` says so (forever by default). One pass = publish, then sleep.
void publish_attached_run_pass(Ptys& ptys, const Clock& clock);
void publish_attached(
    App& app, const std::function<bool()>& running = [] { return true; });

}  // namespace korvane
