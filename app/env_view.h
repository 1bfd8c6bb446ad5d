#pragma once
// A read-only view of the process environment and the user's password-database
// entry. Folder names and the login shell derive from it; tests give a fixed view
// instead of changing the process environment (nothing may setenv once threads run).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"

namespace korvane {

class EnvView {
 public:
  using Lookup = std::function<std::optional<std::string>(std::string_view)>;

  EnvView(Lookup lookup, std::function<PasswdEntry()> passwd);

  // This process's environment (read at each call) and password database.
  static const EnvView& process();
  // A fixed set of variables and password entry, for tests.
  static EnvView fixed(std::map<std::string, std::string, std::less<>> vars, PasswdEntry passwd = {});

  // The value of a present variable (the empty text included), or none.
  std::optional<std::string> get(std::string_view name) const { return lookup_(name); }
  bool present(std::string_view name) const { return lookup_(name).has_value(); }
  // HOME when set and not empty, else the password database's home folder.
  std::optional<std::string> home() const;
  PasswdEntry passwd() const { return passwd_(); }

 private:
  Lookup lookup_;
  std::function<PasswdEntry()> passwd_;
};

}  // namespace korvane
