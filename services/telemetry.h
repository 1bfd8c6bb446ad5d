#pragma once
// The usage ping: once at start and then daily, an anonymous note that an
// installation is in use (a random id, the version, the system and the
// processor architecture), unless switched off.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/env_view.h"
#include "base/clock.h"

namespace korvane {

struct TelemetryConfig {
  std::string endpoint;  // the ping address (a build setting)
  std::string version;   // the running build's
};

// The build's ping address.
std::string default_ping_endpoint();

// False when preview mode is on, DO_NOT_TRACK asks for it, or KORVANE_TELEMETRY
// is "0" or "false".
bool telemetry_enabled(const EnvView& env = EnvView::process());

// The system's name and version from os-release ("Debian GNU/Linux 12
// (bookworm)"); empty when it cannot be read.
std::string os_version();
// The same from an os-release file's text.
std::string os_version_from(std::string_view os_release);

// The processor architecture this program was built for ("x86_64").
std::string build_arch();

// The id in <data dir>/install-id, made and written when the file does not hold
// one; none when no id can be made or written.
std::optional<std::string> install_id(const std::filesystem::path& data_dir);

// The compact body: arch, id, os, osVersion, version.
std::string ping_body(const std::string& id, const std::string& version);

// One pass: checks the switches, the data folder and its marker, then posts.
// True when a ping was sent (whatever the server answered).
bool telemetry_pass(const TelemetryConfig& config, const EnvView& env = EnvView::process());

// The ping thread: a pass at start, then one after every 24 hours.
[[noreturn]] void telemetry_loop(const TelemetryConfig& config, const Clock& clock = system_clock());

}  // namespace korvane
