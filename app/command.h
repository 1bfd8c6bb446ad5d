#pragma once
// How a subsystem declares its page commands. Each subsystem lists its commands in
// one `commands.cpp` of its folder: name, how it runs, its named typed arguments,
// the shape of its answer, the managed states it uses, and its body, which reads
// the arguments by name.
// The dispatch (commands/) reads and checks the arguments before the body runs.
// docs/commands.md shows the recipe.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/command_records.h"
#include "app/shape.h"
#include "base/invocation.h"
#include "base/json.h"

namespace korvane {

enum class Run {
  kSync,      // runs inside the dispatch, on the calling (event-loop) thread
  kAsync,     // runs as a task on the asynchronous runtime's workers
  kBlocking,  // asynchronous, on the runtime's blocking pool: the body runs programs,
              // waits on the network or scans at length, so it never holds a worker
};

// The declared type of an argument. The `kOpt…` types read a missing member or
// null as no value; every other type requires the member.
enum class ArgType {
  kText,           // a string
  kOptText,        // a string, or no value
  kTextList,       // an array of strings
  kU16,            // an integer 0..65535
  kU32,            // an integer 0..4294967295
  kU64,            // a non-negative integer
  kUsize,          // a non-negative integer (the machine word, 64 bits)
  kOptU64,         // a non-negative integer, or no value
  kOptF64,         // any number (integers converted), or no value
  kJson,           // any JSON value, null included, passed on unchanged
  kMenuSpecList,   // an array of `MenuSpec`
  kSettingsPatch,  // an object (or the six-element array form), checked by Underway
  kEvent,          // an object tagged by "kind", checked by the star prompt
  kOptStartFrom,   // a `StartFrom`, or no value
  kOptNamePairs,   // an array of [name, value] string pairs, or no value
};

bool is_optional(ArgType type);
// The type's name in the build's list of commands ("text", "optText", …).
std::string_view arg_type_name(ArgType type);
// The JSON the type reads, as a shape (an optional type's "no value" is null).
Shape arg_shape(ArgType type);

struct ArgSpec {
  std::string_view key;  // the camelCase key in the payload object
  ArgType type;
};

// A managed state a command uses; never part of the payload.
struct StateParam {
  std::string_view name;  // used in the "not managed" sentence
  std::type_index type;
  std::shared_ptr<void> (*find)(const ManagedStates& states);
};

template <class T>
StateParam state_param(std::string_view name) {
  return {name, std::type_index(typeid(T)),
          [](const ManagedStates& states) { return std::static_pointer_cast<void>(states.get<T>()); }};
}

// A read argument. std::monostate is "no value" of an optional type; integers of
// every width are kept as u64; SettingsPatch and Event stay JSON.
using ArgValue = std::variant<std::monostate, std::string, std::vector<std::string>, std::uint64_t, double, json,
                              std::vector<MenuSpec>, StartFrom, NamePairs>;

// What a body sees: its arguments by their declared key, its managed states by
// type, the application and the calling window. Asking for a key the command does
// not declare, or with another type than declared, is a programming error: it
// throws std::logic_error, which the dispatch answers as the command's error.
class CommandCall {
 public:
  using States = std::vector<std::pair<std::type_index, std::shared_ptr<void>>>;

  CommandCall(App& app, std::string_view command, std::string window, const std::vector<ArgSpec>& specs,
              std::vector<ArgValue> args, States states = {});

  App& app() const { return app_; }
  std::string_view command() const { return command_; }
  // The label of the window whose page invoked the command ("main", "float-…").
  const std::string& window() const { return window_; }

  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  const std::vector<std::string>& text_list(std::string_view key) const;
  std::uint16_t u16(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::uint64_t u64(std::string_view key) const;
  std::size_t usize(std::string_view key) const;
  std::optional<std::uint64_t> opt_u64(std::string_view key) const;
  std::optional<double> opt_f64(std::string_view key) const;
  const korvane::json& json(std::string_view key) const;  // kJson, kSettingsPatch and kEvent
  const std::vector<MenuSpec>& menu_specs(std::string_view key) const;
  std::optional<StartFrom> opt_start_from(std::string_view key) const;
  std::optional<NamePairs> opt_name_pairs(std::string_view key) const;
  // Moves a large argument out instead of copying it.
  ArgValue take(std::string_view key);

  // For a body that answers later (once the desktop has answered, say): takes
  // the call's reply, to be called once from any thread. What the body then
  // returns is not sent.
  std::function<void(CommandResult)> answer_later();
  // The page the call came from (none for calls of the program itself): work
  // that only this page asked for is released when it goes.
  std::shared_ptr<CallerPage> page() const { return invocation_ ? invocation_->page : nullptr; }
  // The invocation this call runs for (the dispatch sets it).
  void bind(Invocation& invocation) { invocation_ = &invocation; }

  // A managed state the command declares.
  template <class T>
  T& state() const {
    for (const auto& [type, state] : states_) {
      if (type == std::type_index(typeid(T))) return *static_cast<T*>(state.get());
    }
    throw std::logic_error("command " + std::string(command_) + " declares no such state");
  }

 private:
  std::size_t index(std::string_view key, std::initializer_list<ArgType> types) const;
  template <class T>
  std::optional<T> optional(std::string_view key, ArgType type) const;

  App& app_;
  std::string_view command_;
  std::string window_;
  const std::vector<ArgSpec>& specs_;
  std::vector<ArgValue> args_;
  States states_;
  Invocation* invocation_ = nullptr;
};

using Body = std::function<CommandResult(CommandCall&)>;
// A body that writes its answer as JSON text itself, for answers too large to
// build as a value first (see base/raw_json.h).
using RawBody = std::function<RawResult(CommandCall&)>;

// One declared command. A command declared without a body answers
// "<name> is not available yet".
struct CommandSpec {
  std::string_view name;
  Run run = Run::kSync;
  std::vector<ArgSpec> args = {};       // read in this order; the first failure stops the command
  Shape result = {};                    // what the body answers (see app/shape.h); every command states one
  std::vector<StateParam> states = {};  // looked up after the arguments
  Body body = {};
  RawBody raw_body = {};  // instead of `body`
  // A quick synchronous read that touches nothing the event loop owns: a host
  // may run it on the thread its call came in on, sparing the hop to the loop.
  bool any_thread = false;
  // For an asynchronous command with a raw body: the same answer from what is
  // held already, given on the calling thread when that needs no file read and
  // no wait; none sends the call on to a worker as usual.
  std::function<std::optional<RawResult>(CommandCall&)> held_raw_body = {};
};

// The declarations a subsystem adds from its `declare_<folder>_commands`.
class CommandList {
 public:
  void add(CommandSpec spec) { specs_.push_back(std::move(spec)); }
  std::vector<CommandSpec>& specs() { return specs_; }

 private:
  std::vector<CommandSpec> specs_;
};

// A body's answer for work that succeeds without a value: null, or the error.
CommandResult done(std::expected<void, std::string> outcome);

}  // namespace korvane
