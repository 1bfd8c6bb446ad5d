#include "platform/linux/systemd_helper_service.h"

#include <systemd/sd-bus.h>

#include "base/process.h"
#include "base/text.h"

namespace korvane::platform {

SystemdHelperService::SystemdHelperService(std::filesystem::path installer, std::filesystem::path program,
                                           std::string pkexec)
    : installer_(std::move(installer)), program_(std::move(program)), pkexec_(std::move(pkexec)) {}

ServiceStatus SystemdHelperService::status() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return ServiceStatus::not_found;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ServiceStatus out = ServiceStatus::not_found;
  if (sd_bus_call_method(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                         "org.freedesktop.systemd1.Manager", "GetUnit", &err, &reply, "s", kHelperUnit) >= 0) {
    const char* path = nullptr;
    if (sd_bus_message_read(reply, "o", &path) >= 0 && path) {
      sd_bus_error perr = SD_BUS_ERROR_NULL;
      char* state = nullptr;
      const int r = sd_bus_get_property_string(bus, "org.freedesktop.systemd1", path, "org.freedesktop.systemd1.Unit",
                                               "UnitFileState", &perr, &state);
      out = r >= 0 && state && std::string_view(state) == "enabled" ? ServiceStatus::enabled
                                                                    : ServiceStatus::not_registered;
      free(state);
      sd_bus_error_free(&perr);
    }
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&err);
  sd_bus_flush_close_unref(bus);
  return out;
}

Result<void> SystemdHelperService::run_installer(std::vector<std::string> args) {
  if (installer_.empty()) return std::unexpected(std::string("This build has no helper to install"));
  ProcessSpec run;
  run.program = pkexec_;
  run.args = std::move(args);
  run.args.insert(run.args.begin(), installer_.string());
  run.env = Environment::current();
  auto done = run_process(run);
  if (!done) return std::unexpected(done.error());
  if (done->success()) return {};
  std::string text = trim(lossy_utf8(done->err));
  if (text.empty()) text = trim(lossy_utf8(done->out));
  if (text.empty()) text = "The helper's installer failed (" + done->status_text() + ")";
  return std::unexpected(text);
}

Result<void> SystemdHelperService::register_service() { return run_installer({"install", program_.string()}); }
Result<void> SystemdHelperService::unregister_service() { return run_installer({"uninstall"}); }
Result<void> SystemdHelperService::open_settings() { return {}; }

}  // namespace korvane::platform
