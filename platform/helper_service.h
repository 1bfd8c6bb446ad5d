#pragma once
// Registration of the keep-awake helper daemon with the system's service manager
// (on Linux the systemd unit korvane-helper.service, installed into root-owned
// paths through pkexec; its status comes from systemd). Callable from any thread;
// may block while the user answers an authentication prompt.
#include "platform/types.h"

namespace korvane::platform {

enum class ServiceStatus {
  not_registered,     // this build ships the daemon, it is not installed
  enabled,            // installed and enabled
  requires_approval,  // installed, waiting for the user to allow it
  not_found,          // the service manager knows no such service
};

class HelperService {
 public:
  virtual ~HelperService() = default;
  virtual ServiceStatus status() = 0;
  virtual Result<void> register_service() = 0;
  virtual Result<void> unregister_service() = 0;
  // Opens the system's settings where the user allows the daemon.
  virtual Result<void> open_settings() = 0;
};

}  // namespace korvane::platform
