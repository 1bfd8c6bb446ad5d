#pragma once
// Records that page commands take as arguments. Their strict JSON readers are the
// dispatch's (commands/records.h).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// One item of a popup menu as the page sends it: {"separator": true} for a
// separator, else {id, text, enabled, accelerator}. Every field may be absent or
// null; members that are not fields are ignored.
struct MenuSpec {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<std::string> accelerator;
  std::optional<bool> separator;

  bool operator==(const MenuSpec&) const = default;
};

// Where a new agent starts from: {"kind": "branch"|"pr"|"issue", "value": text}.
struct StartFrom {
  enum class Kind { branch, pr, issue };
  Kind kind = Kind::branch;
  std::string value;  // a branch name, or a pull-request or issue number or link, as typed

  bool operator==(const StartFrom&) const = default;
};

// A terminal's extra environment: [[name, value], ...].
using NamePairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace korvane
