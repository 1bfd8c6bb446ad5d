#pragma once
// The keep-awake helper as the systemd unit korvane-helper.service: installed and
// removed by the helper's installer run through pkexec (the user authenticates
// there; nothing else waits for approval), its state read from systemd.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/helper_service.h"

namespace korvane::platform {

inline constexpr const char* kHelperUnit = "korvane-helper.service";

class SystemdHelperService final : public HelperService {
 public:
  // `installer`: the root-run script that installs the daemon `program` and its
  // unit ("install <program>") or removes them ("uninstall"); `pkexec`: the
  // program that runs it as root.
  SystemdHelperService(std::filesystem::path installer, std::filesystem::path program, std::string pkexec = "pkexec");
  // enabled when systemd has the unit loaded and enabled; not_registered when it
  // knows the unit but it is not enabled; not_found when it knows none (or
  // cannot be asked).
  ServiceStatus status() override;
  Result<void> register_service() override;
  Result<void> unregister_service() override;
  // Nothing to open: the authentication happens while installing.
  Result<void> open_settings() override;

 private:
  Result<void> run_installer(std::vector<std::string> args);
  std::filesystem::path installer_;
  std::filesystem::path program_;
  std::string pkexec_;
};

}  // namespace korvane::platform
