#pragma once
// The process environment. The program never calls setenv (getenv is not safe
// against a concurrent setenv, and libraries start threads before main); children
// get explicit environments built from a snapshot instead.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Present (possibly empty) value of a variable of this process.
std::optional<std::string> env_var(std::string_view name);
// True when the variable is present, whatever its value (the empty text included).
bool env_present(std::string_view name);
// Preview mode: KORVANE_PREVIEW present, empty value included. Looks again at each call.
bool is_preview();

inline constexpr const char* kDefaultLang = "en_US.UTF-8";

// An ordered list of NAME=value pairs, for a child process.
class Environment {
 public:
  // A snapshot of this process's environment, in environ order, as every child gets
  // it: with LANG set to "en_US.UTF-8" when none of LANG, LC_ALL and LC_CTYPE is
  // present (an empty value counts as present).
  static Environment current();
  Environment() = default;

  std::optional<std::string> get(std::string_view name) const;
  // Replaces an existing variable in place or appends a new one.
  void set(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& vars() const { return vars_; }
  // "NAME=value" strings for execve.
  std::vector<std::string> entries() const;

 private:
  std::vector<std::pair<std::string, std::string>> vars_;
};

// The parts of the user's password-database entry the application uses.
struct PasswdEntry {
  std::optional<std::string> home;   // pw_dir, none when empty
  std::optional<std::string> shell;  // pw_shell, none when empty
};

// The current user's entry (getpwuid_r); both none when there is no entry.
PasswdEntry passwd_entry();

}  // namespace korvane
