#include "app/env_view.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/environment.h"

namespace korvane {

PasswdEntry passwd_entry() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    PasswdEntry out;
    if (rc != 0 || found == nullptr) return out;
    if (found->pw_dir != nullptr && found->pw_dir[0] != '\0') out.home = found->pw_dir;
    if (found->pw_shell != nullptr && found->pw_shell[0] != '\0') out.shell = found->pw_shell;
    return out;
  }
}

EnvView::EnvView(Lookup lookup, std::function<PasswdEntry()> passwd)
    : lookup_(std::move(lookup)), passwd_(std::move(passwd)) {}

const EnvView& EnvView::process() {
  static const EnvView view([](std::string_view name) { return env_var(name); }, passwd_entry);
  return view;
}

EnvView EnvView::fixed(std::map<std::string, std::string, std::less<>> vars, PasswdEntry passwd) {
  return EnvView(
      [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        if (auto it = vars.find(name); it != vars.end()) return it->second;
        return std::nullopt;
      },
      [passwd = std::move(passwd)] { return passwd; });
}

std::optional<std::string> EnvView::home() const {
  if (auto home = get("HOME"); home && !home->empty()) return home;
  return passwd().home;
}

}  // namespace korvane
