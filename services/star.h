#pragma once
// The invitation to star the project's repository: the record of invitations in
// star.json, the rules that decide when one is due, and starring through the
// GitHub command-line tool or the repository's page.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "platform/events.h"
#include "platform/opener.h"

namespace korvane {

inline constexpr const char* kStarRepository = "Korvane/korvane";

// The record of invitations (star.json).
struct StarState {
  std::uint64_t firstSeenAt = 0;
  std::uint32_t shown = 0;
  std::uint64_t lastShownAt = 0;
  std::uint32_t dismissed = 0;
  bool done = false;
  bool firstTurn = false;
  std::uint32_t answered = 0;
  bool operator==(const StarState&) const = default;
};

// Lenient: absent members are 0 or false, unknown ones ignored; anything
// malformed (a wrong type, a repeated member, not JSON) is the all-zero record.
StarState parse_star_state(std::string_view text);
// Compact, members in the record's order.
std::string star_state_json(const StarState& state);

struct StarEvent {
  enum class Kind { turn, answered, underway };
  Kind kind = Kind::turn;
  std::uint32_t minutes = 0;  // underway only
};
// The `event` argument; the error is the dispatch's "invalid args" sentence.
std::expected<StarEvent, std::string> read_star_event(const json& event);

struct StarCandidate {
  std::string reason;
  std::optional<std::uint32_t> minutes;
};
// Counts the moment in `state` and gives the invitation it makes due, if the
// gate lets it through.
std::optional<StarCandidate> apply_star_event(StarState& state, const StarEvent& event, std::uint64_t now);

// Running `gh` with the login shell's PATH.
struct GhRunner {
  std::function<std::string()> path;  // the login shell's PATH
  // A gh that does not end by then (a hung network, a prompt) is killed and
  // counts as failed.
  std::chrono::milliseconds time_limit{30'000};
  // Exit status 0 and the trimmed standard output; none when it failed to start.
  // A run killed at its time limit is a failure.
  std::optional<std::pair<bool, std::string>> run(const std::vector<std::string>& args) const;
  // The signed-in account's login, or none.
  std::optional<std::string> login() const;
  // True when `gh` starred the repository.
  bool star() const;
};

struct StarOptions {
  std::function<std::optional<std::filesystem::path>()> data_dir;
  std::function<bool()> preview;
  const Clock* clock = &system_clock();
  GhRunner gh;
  std::string repository_url;  // opened when gh cannot star
  platform::Opener* opener = nullptr;
  platform::Emitter* events = nullptr;
};

// The star record with its one mutex, and the four command bodies.
class Star {
 public:
  explicit Star(StarOptions options);

  // `star_event`: a StarPrompt (members in its order), or null.
  std::expected<ordered_json, std::string> star_event(const json& event);
  // `star_dismiss`: null.
  json star_dismiss();
  // `star_done`: the boolean.
  json star_done();
  // `star_now` and the Help menu: "starred" or "opened", or the opener's error.
  std::expected<json, std::string> star_now();

  StarState snapshot();

 private:
  // Runs `work` on the loaded record under its lock and saves it when it changed.
  template <class F>
  auto with_state(F work);
  void save_locked();

  StarOptions options_;
  std::mutex mutex_;
  bool loaded_ = false;
  StarState state_;
};

}  // namespace korvane
