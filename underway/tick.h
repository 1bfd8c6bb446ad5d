#pragma once
// The Underway pass: gathers the machine's facts, decides, stops at the floor or
// the time limit, holds or releases through the helper, resumes interrupted
// agents, and stores and emits the card. Runs every 5 s on its own thread and at
// once after each change the user makes; passes may overlap.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/events.h"
#include "app/session_files.h"
#include "base/clock.h"
#include "base/json.h"
#include "platform/platform.h"
#include "underway/underway.h"

namespace korvane {

struct App;

inline constexpr const char* kUnderwayEvent = events::kUnderway;
inline constexpr const char* kResumedEvent = events::kResumed;
// The sample hotspot of preview mode.
inline constexpr const char* kSampleHotspotName = "Maya\u2019s iPhone";

// When a queued item with a time trigger is next due (the scheduler's rule); none
// when it has none.
using DueAt = std::function<std::optional<std::int64_t>(const json& item, const std::vector<json>& sent)>;

// What a pass and the Underway commands reach. Null services are skipped: their
// facts read as false or absent.
struct UnderwayServices {
  platform::DeviceFacts* device = nullptr;
  platform::Displays* displays = nullptr;
  platform::EventLoop* loop = nullptr;  // the displays are listed on it
  platform::HelperService* helper_service = nullptr;
  platform::Notifier* notifier = nullptr;
  platform::Emitter* events = nullptr;
  platform::SecretStore* secrets = nullptr;
  platform::Network* network = nullptr;
  const Clock* clock = &system_clock();
  std::filesystem::path claude_dir;                    // sessions, queue and transcripts
  std::optional<std::filesystem::path> settings_file;  // none: nothing is saved
  std::filesystem::path helper_socket;
  // Where the helper keeps the console user's own socket (empty: only the shared one).
  std::filesystem::path helper_user_sockets;
  // The helper's installer; when the service manager does not know the daemon,
  // its presence tells "not installed" from "this build has none" (empty: none).
  std::filesystem::path helper_installer;
  bool preview = false;
  std::string preview_scenario = "docked";
  std::function<std::shared_ptr<const SessionListing>()> sessions;  // the shared folder's session records
  DueAt due_at;                                                     // none: only items due at once count
};

// What installing the helper takes: the installer, which reads the systemd unit
// from its own folder, and the daemon it copies into place.
struct HelperKit {
  std::filesystem::path installer;
  std::filesystem::path program;
  friend bool operator==(const HelperKit&, const HelperKit&) = default;
};

// The kit shipped with the program at `exe`: the folder "libexec" beside the
// program's own folder, where the build tree (build/app/korvane, build/libexec)
// and an installed copy (Korvane/bin/korvane, Korvane/libexec) both keep it.
// Empty paths when the installer, the unit or the daemon is missing there.
HelperKit helper_kit_of(const std::filesystem::path& exe);
// The kit of the running program.
HelperKit default_helper_kit();

// The scheduler's due-time rule, as the pass reads queued items.
DueAt scheduler_due_at();

// The services of the running application.
UnderwayServices underway_services(App& app);

// Writes the settings unless in preview mode or without a file; the write's error.
// Callers hold the Underway lock.
std::expected<void, std::string> save_underway_settings(const UnderwayServices& services, const Settings& settings);

void underway_tick(Underway& underway, const UnderwayServices& services);

// True when some queue of `queue_folder` holds an item due now or within the hour.
bool queue_has_work(const std::filesystem::path& queue_folder, const std::vector<std::string>& live,
                    std::int64_t now_ms, const DueAt& due_at);

// Sends "release" when the last pass saw the helper holding.
void release_hold(Underway& underway, const UnderwayServices& services);

// The message shown when the service manager knows no helper and this build
// ships no installer.
std::string no_helper_message();

}  // namespace korvane
