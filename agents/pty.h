#pragma once
// Terminal sessions driven by the page: a pseudo-terminal per key with one program
// on it, typed into with pty_write, its output sent back as `pty://data` by one
// reader thread per terminal and its end announced once with `pty://exit`.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/invocation.h"

namespace korvane {

// The managed state of terminal sessions: one lock over a map from terminal key
// to session. Reader threads share the map with it, so it outlives neither them
// nor the sessions they end.
class Ptys {
 public:
  struct Registry;

  Ptys();
  ~Ptys();
  Ptys(const Ptys&) = delete;
  Ptys& operator=(const Ptys&) = delete;

  const std::shared_ptr<Registry>& registry() const { return registry_; }
  // A copy of the registered keys, taken under the lock.
  std::vector<std::string> keys() const;
  // Waits until every reader thread of this registry has ended; false on timeout.
  bool wait_for_readers(std::chrono::milliseconds timeout) const;

 private:
  std::shared_ptr<Registry> registry_;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// true when a terminal was started, false when the key is taken. Errors: "empty
// argv"; "The folder <cwd> no longer exists."; the terminal layer's own text.
// The pages of window `viewer` get the output (every page when none is named).
CommandResult pty_open(App& app, Ptys& ptys, const std::string& key, const std::vector<std::string>& argv,
                       const std::string& cwd, std::uint16_t cols, std::uint16_t rows,
                       const std::optional<EnvPairs>& env, const std::string& viewer = {});
// null, or "no such terminal", or the write failure's text.
CommandResult pty_write(Ptys& ptys, const std::string& key, const std::string& data);
// null, or "no such terminal", or the resize failure's text.
CommandResult pty_resize(Ptys& ptys, const std::string& key, std::uint16_t cols, std::uint16_t rows);
// kill_pty, then null.
CommandResult pty_kill(App& app, Ptys& ptys, const std::string& key);

// Ends the key's terminal if there is one (hang-up, then kill, reaped), announces
// its end with `pty://exit`, and republishes attached.json in any case. Its reader
// sends nothing more, so a new terminal under the same key never gets the old
// one's output.
void kill_pty(App& app, Ptys& ptys, const std::string& key);
// The same with the application's registered Ptys (nothing without one).
void kill_pty(App& app, const std::string& key);

}  // namespace korvane
