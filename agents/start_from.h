#pragma once
// Where a new agent starts from: {"kind": "branch"|"pr"|"issue", "value": text}.
#include <string>

namespace korvane {

struct StartFrom {
  enum class Kind { branch, pr, issue };
  Kind kind = Kind::branch;
  std::string value;  // a branch name, or a pull-request or issue number or link, as typed

  bool operator==(const StartFrom&) const = default;
};

}  // namespace korvane
