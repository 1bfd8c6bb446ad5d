#pragma once
// The registry of page commands: every subsystem's declarations, checked against
// the fixed vocabulary of command names, each declared exactly once.
#include <span>
#include <string_view>
#include <vector>

#include "app/command.h"

namespace korvane {

// The vocabulary: every command name, in byte order.
std::span<const std::string_view> command_names();

class CommandRegistry {
 public:
  // Sorts the declarations by name. A name outside the vocabulary, or declared
  // twice, is a programming error: throws std::logic_error naming it.
  explicit CommandRegistry(std::vector<CommandSpec> specs);

  // The command of that exact name (byte for byte), or null.
  const CommandSpec* find(std::string_view name) const;
  // Every declared command, in byte order of their names.
  std::span<const CommandSpec> commands() const { return specs_; }
  // Names of the vocabulary no declaration has.
  std::vector<std::string_view> missing() const;

 private:
  std::vector<CommandSpec> specs_;
};

// Every subsystem's declarations, in the order of their subsystems.
std::vector<CommandSpec> declared_commands();

// The registry of declared_commands(), built on first use. Throws std::logic_error
// when a name of the vocabulary is not declared.
const CommandRegistry& command_registry();

// Shorthands on command_registry().
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

}  // namespace korvane
