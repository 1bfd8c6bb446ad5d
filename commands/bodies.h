#pragma once
// Command bodies by name. Each duty binds the bodies of its own commands from a
// `bind_…_commands(BodyRegistry&)` of its own file; `bind_all_bodies` calls them all.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_call.h"
#include "commands/invocation.h"

namespace korvane {

using Body = std::function<CommandResult(CommandCall&)>;

class BodyRegistry {
 public:
  // Binds the body of a command of the table. A name outside the table, or bound
  // twice, is a programming error: throws std::logic_error.
  void bind(std::string_view name, Body body);
  // The bound body, or null.
  const Body* find(std::string_view name) const;
  std::vector<std::string_view> names() const;

 private:
  std::unordered_map<std::string_view, Body> bodies_;  // keys point into the command table
};

void bind_all_bodies(BodyRegistry& registry);

}  // namespace korvane
