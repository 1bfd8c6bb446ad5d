#include "app/env_view.h"

namespace korvane {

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
