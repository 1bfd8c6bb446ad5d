#include "base/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace korvane {

std::optional<std::string> env_var(std::string_view name) {
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return std::string(value);
  return std::nullopt;
}

bool env_present(std::string_view name) { return env_var(name).has_value(); }

bool is_preview() { return env_present("KORVANE_PREVIEW"); }

Environment Environment::current() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const auto name = text.substr(0, eq);
    // The first occurrence wins, as getenv sees it.
    if (env.get(name)) continue;
    env.vars_.emplace_back(std::string(name), std::string(text.substr(eq + 1)));
  }
  if (!env.get("LANG") && !env.get("LC_ALL") && !env.get("LC_CTYPE")) env.set("LANG", kDefaultLang);
  return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const auto& [key, value] : vars_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

void Environment::set(std::string_view name, std::string_view value) {
  for (auto& [key, existing] : vars_) {
    if (key == name) {
      existing = std::string(value);
      return;
    }
  }
  vars_.emplace_back(std::string(name), std::string(value));
}

void Environment::remove(std::string_view name) {
  std::erase_if(vars_, [&](const auto& var) { return var.first == name; });
}

std::vector<std::string> Environment::entries() const {
  std::vector<std::string> out;
  out.reserve(vars_.size());
  for (const auto& [key, value] : vars_) out.push_back(key + "=" + value);
  return out;
}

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

}  // namespace korvane
