#pragma once
// A second launch of the desktop application hands over to the first: the
// instance that holds the application's name on the session bus is asked to
// show itself. One that holds the name but does not answer (its loop hung) is
// reported as such, so no second core starts on the same data.
#include <chrono>
#include <string>

namespace korvane::platform {

enum class RunningInstance {
  none,           // nobody holds the name: this process is the first
  activated,      // the first instance was asked to show itself and answered
  not_answering,  // the name is held, but its holder did not answer in time
  no_bus,         // no session bus: every process runs on its own
};

// Calls org.gtk.Application.Activate on the holder of `app_id`, waiting at
// most `timeout` for its answer.
RunningInstance activate_running_instance(const std::string& app_id, std::chrono::milliseconds timeout);

// The object path GApplication uses for `app_id` ("/com/korvane/desktop").
std::string application_object_path(const std::string& app_id);

}  // namespace korvane::platform
