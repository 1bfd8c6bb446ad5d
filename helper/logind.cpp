#include "helper/logind.h"

#include <fcntl.h>

#include <cstring>
#include <string_view>

#include <systemd/sd-bus.h>

namespace helper {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr std::uint64_t kCallTimeoutUsec = 1'000'000;

struct Bus {
  sd_bus* bus = nullptr;
  Bus() {
    if (sd_bus_open_system(&bus) < 0) {
      bus = nullptr;
    } else {
      sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
    }
  }
  ~Bus() { sd_bus_flush_close_unref(bus); }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
};

struct Reply {
  sd_bus_message* msg = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~Reply() {
    sd_bus_message_unref(msg);
    sd_bus_error_free(&error);
  }
};

// True when one of the colon-separated items of `what` is `item`.
bool lists(std::string_view what, std::string_view item) {
  while (true) {
    const auto colon = what.find(':');
    if (what.substr(0, colon) == item) return true;
    if (colon == std::string_view::npos) return false;
    what.remove_prefix(colon + 1);
  }
}

// Reads a struct property of two members whose second is an object path,
// such as (so) or (uo): the first member goes to `first`, the path is returned.
std::optional<std::string> struct_property(sd_bus* bus, const char* path, const char* iface, const char* name,
                                           const char* sig, void* first) {
  Reply r;
  const char* object = nullptr;
  if (sd_bus_get_property(bus, kLogind, path, iface, name, &r.error, &r.msg, sig) < 0 ||
      sd_bus_message_read(r.msg, sig, first, &object) < 0 || object == nullptr) {
    return std::nullopt;
  }
  return std::string(object);
}

}  // namespace

std::optional<int> take_sleep_inhibitor(std::string& error) {
  Bus b;
  if (b.bus == nullptr) {
    error = "system bus unreachable";
    return std::nullopt;
  }
  Reply r;
  const int rc =
      sd_bus_call_method(b.bus, kLogind, kManagerPath, kManager, "Inhibit", &r.error, &r.msg, "ssss",
                         "sleep:handle-lid-switch", "Korvane", "Agents are working with the lid closed", "block");
  int fd = -1;
  if (rc < 0 || sd_bus_message_read(r.msg, "h", &fd) < 0) {
    error = r.error.message ? r.error.message : std::strerror(rc < 0 ? -rc : EPROTO);
    return std::nullopt;
  }
  // The descriptor belongs to the message; keep our own copy.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return own;
}

bool sleep_blocked() {
  Bus b;
  if (b.bus == nullptr) return false;
  Reply r;
  if (sd_bus_call_method(b.bus, kLogind, kManagerPath, kManager, "ListInhibitors", &r.error, &r.msg, "") < 0 ||
      sd_bus_message_enter_container(r.msg, 'a', "(ssssuu)") < 0) {
    return false;
  }
  const char *what, *who, *why, *mode;
  std::uint32_t uid, pid;
  int rc;
  while ((rc = sd_bus_message_read(r.msg, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid)) > 0) {
    if (std::string_view(mode) == "block" && lists(what, "sleep")) return true;
  }
  return false;
}

std::optional<uid_t> console_uid() {
  Bus b;
  if (b.bus == nullptr) return std::nullopt;
  const char* id = nullptr;  // valid only inside struct_property; not used
  const auto session = struct_property(b.bus, "/org/freedesktop/login1/seat/seat0", "org.freedesktop.login1.Seat",
                                       "ActiveSession", "(so)", &id);
  if (!session || *session == "/") return std::nullopt;
  std::uint32_t uid = 0;
  if (!struct_property(b.bus, session->c_str(), "org.freedesktop.login1.Session", "User", "(uo)", &uid)) {
    return std::nullopt;
  }
  return static_cast<uid_t>(uid);
}

}  // namespace helper
