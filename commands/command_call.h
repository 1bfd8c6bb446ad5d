#pragma once
// What a command body sees: its read arguments by position (the order of the
// command table), its managed states by type, the application and the calling window.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "app/app.h"
#include "commands/arguments.h"

namespace korvane {

class CommandCall {
 public:
  using States = std::vector<std::pair<std::type_index, std::shared_ptr<void>>>;

  CommandCall(App& app, std::string_view command, std::string window, std::vector<ArgValue> args,
              States states = {});

  App& app() const { return app_; }
  std::string_view command() const { return command_; }
  // The label of the window whose page invoked the command ("main", "float-…").
  const std::string& window() const { return window_; }

  // Typed access to argument `i`. Asking with the wrong type is a programming
  // error and throws std::bad_variant_access.
  const std::string& text(std::size_t i) const;
  std::optional<std::string> opt_text(std::size_t i) const;
  const std::vector<std::string>& text_list(std::size_t i) const;
  std::uint16_t u16(std::size_t i) const;
  std::uint32_t u32(std::size_t i) const;
  std::uint64_t u64(std::size_t i) const;
  std::size_t usize(std::size_t i) const;
  std::optional<std::uint64_t> opt_u64(std::size_t i) const;
  std::optional<double> opt_f64(std::size_t i) const;
  const korvane::json& json(std::size_t i) const;  // also SettingsPatch and Event
  const std::vector<MenuSpec>& menu_specs(std::size_t i) const;
  std::optional<StartFrom> opt_start_from(std::size_t i) const;
  std::optional<NamePairs> opt_name_pairs(std::size_t i) const;
  // Moves a large argument out instead of copying it.
  ArgValue take(std::size_t i);

  // A managed state the command table declares for this command.
  template <class T>
  T& state() const {
    for (const auto& [type, state] : states_) {
      if (type == std::type_index(typeid(T))) return *static_cast<T*>(state.get());
    }
    throw std::logic_error("command " + std::string(command_) + " declares no such state");
  }

 private:
  const ArgValue& arg(std::size_t i) const;
  template <class T>
  std::optional<T> optional(std::size_t i) const;

  App& app_;
  std::string_view command_;
  std::string window_;
  std::vector<ArgValue> args_;
  States states_;
};

}  // namespace korvane
