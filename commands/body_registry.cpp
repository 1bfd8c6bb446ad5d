#include "commands/bodies.h"

#include <stdexcept>

#include "commands/command_table.h"

namespace korvane {

void BodyRegistry::bind(std::string_view name, Body body) {
  const CommandSpec* cmd = find_command(name);
  if (cmd == nullptr) throw std::logic_error("no command named " + std::string(name));
  if (!body) throw std::logic_error("empty body for command " + std::string(name));
  if (!bodies_.emplace(cmd->name, std::move(body)).second) {
    throw std::logic_error("command " + std::string(name) + " is bound twice");
  }
}

const Body* BodyRegistry::find(std::string_view name) const {
  auto found = bodies_.find(name);
  return found == bodies_.end() ? nullptr : &found->second;
}

std::vector<std::string_view> BodyRegistry::names() const {
  std::vector<std::string_view> names;
  names.reserve(bodies_.size());
  for (const auto& [name, body] : bodies_) names.push_back(name);
  return names;
}

}  // namespace korvane
