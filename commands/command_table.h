#pragma once
// The fixed vocabulary of page commands: names, how each runs, and the arguments
// and managed states each reads, in reading order.
#include <memory>
#include <span>
#include <string_view>
#include <typeindex>
#include <vector>

#include "app/managed_states.h"
#include "commands/arguments.h"

namespace korvane {

enum class Run {
  kSync,   // runs inside the dispatch, on the calling (event-loop) thread
  kAsync,  // runs as a task on the asynchronous runtime
};

struct ArgSpec {
  std::string_view key;  // the camelCase key in the payload object
  ArgType type;
};

// A managed state a command uses; never part of the payload.
struct StateParam {
  std::string_view name;  // the body's parameter name, used in the "not managed" sentence
  std::type_index type;
  std::shared_ptr<void> (*find)(const ManagedStates& states);
};

template <class T>
StateParam state_param(std::string_view name) {
  return {name, std::type_index(typeid(T)),
          [](const ManagedStates& states) { return std::static_pointer_cast<void>(states.get<T>()); }};
}

struct CommandSpec {
  std::string_view name;
  Run run;
  std::vector<ArgSpec> args;       // read in this order; the first failure stops the command
  std::vector<StateParam> states;  // looked up after the arguments
};

// All commands, in alphabetical order.
std::span<const CommandSpec> command_table();

// The command of that exact name (byte for byte), or null. Branches on the length
// first, then compares the few names of that length.
const CommandSpec* find_command(std::string_view name);

}  // namespace korvane
