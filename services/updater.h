#pragma once
// Update checks and installation. The manifest names the newest build, its
// archive and the archive's minisign signature:
//   {"version": "0.2.0", "notes": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<.minisig text>"}}}
// An installed build is unpacked, checked and staged as `Korvane.new` beside the
// install folder; the shell swaps it in once the process has ended.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "platform/events.h"

namespace korvane {

// A newer build offered by the update source.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // the archive
  std::string signature;  // the text of its minisign signature file
};

// The managed state of the updater: empty at start; a check that finds a newer
// build replaces it, installing takes it out. The lock is never held across a
// network operation.
class Pending {
 public:
  Pending();
  std::mutex mutex;
  std::optional<Update> update;
};

struct UpdaterConfig {
  std::string manifest_url;
  std::string pubkey;            // minisign public key; empty: no update is accepted
  std::string scheme = "https";  // the only scheme fetched (tests use "http")
  std::string current_version;   // the running build's
  std::string platform = default_update_platform();
  // The install folder (…/Korvane); none when this copy cannot update itself.
  std::optional<std::filesystem::path> install_folder;
  // Checks an unpacked build before it is staged (the swap's own manifest check).
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> check_staged;

  static std::string default_update_platform();
};

// A semantic version; ordering follows its precedence rules.
struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre, build;
  // "1.2.3", then "-pre" and "+build" when present.
  std::string text() const;
};
std::optional<Version> parse_version(std::string_view text);
// <0, 0, >0 by precedence (the build part is ignored).
int compare_versions(const Version& a, const Version& b);

// Asks the source; the newer build, none when nothing newer is offered here.
std::expected<std::optional<Update>, std::string> fetch_update(const UpdaterConfig& config);

// Downloads, verifies, unpacks and stages `update`. The installed build is never
// touched; on failure nothing is left behind but an earlier staged build.
std::expected<std::filesystem::path, std::string> stage_update(const UpdaterConfig& config, const Update& update);

// The command bodies and background checks, over one Pending.
class Updater {
 public:
  Updater(UpdaterConfig config, std::shared_ptr<Pending> pending, platform::Emitter* events,
          std::function<void()> restart);

  // A check; interactive ones report "nothing newer" and failures as events.
  std::expected<void, std::string> check(bool interactive);
  // `update_check`: null, or the check's error text.
  std::expected<json, std::string> update_check();
  // `update_install`: stages the pending build and restarts; the error text
  // otherwise ("No update to install." without one).
  std::expected<json, std::string> update_install();
  // The update thread: a check 20 s after start, then one every six hours.
  [[noreturn]] void loop(const Clock& clock);
  // One step of the loop, for tests: waits `delay`, then checks.
  void loop_pass(const Clock& clock, std::chrono::milliseconds delay);

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  std::shared_ptr<Pending> pending_;
  platform::Emitter* events_;
  std::function<void()> restart_;
};

}  // namespace korvane
