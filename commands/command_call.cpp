#include "commands/command_call.h"

namespace korvane {

CommandCall::CommandCall(App& app, std::string_view command, std::string window, std::vector<ArgValue> args,
                         States states)
    : app_(app), command_(command), window_(std::move(window)), args_(std::move(args)), states_(std::move(states)) {}

const ArgValue& CommandCall::arg(std::size_t i) const { return args_.at(i); }

template <class T>
std::optional<T> CommandCall::optional(std::size_t i) const {
  const ArgValue& value = arg(i);
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  return std::get<T>(value);
}

const std::string& CommandCall::text(std::size_t i) const { return std::get<std::string>(arg(i)); }
std::optional<std::string> CommandCall::opt_text(std::size_t i) const { return optional<std::string>(i); }
const std::vector<std::string>& CommandCall::text_list(std::size_t i) const {
  return std::get<std::vector<std::string>>(arg(i));
}
std::uint16_t CommandCall::u16(std::size_t i) const { return static_cast<std::uint16_t>(u64(i)); }
std::uint32_t CommandCall::u32(std::size_t i) const { return static_cast<std::uint32_t>(u64(i)); }
std::uint64_t CommandCall::u64(std::size_t i) const { return std::get<std::uint64_t>(arg(i)); }
std::size_t CommandCall::usize(std::size_t i) const { return static_cast<std::size_t>(u64(i)); }
std::optional<std::uint64_t> CommandCall::opt_u64(std::size_t i) const { return optional<std::uint64_t>(i); }
std::optional<double> CommandCall::opt_f64(std::size_t i) const { return optional<double>(i); }
const json& CommandCall::json(std::size_t i) const { return std::get<korvane::json>(arg(i)); }
const std::vector<MenuSpec>& CommandCall::menu_specs(std::size_t i) const {
  return std::get<std::vector<MenuSpec>>(arg(i));
}
std::optional<StartFrom> CommandCall::opt_start_from(std::size_t i) const { return optional<StartFrom>(i); }
std::optional<NamePairs> CommandCall::opt_name_pairs(std::size_t i) const { return optional<NamePairs>(i); }
ArgValue CommandCall::take(std::size_t i) { return std::move(args_.at(i)); }

}  // namespace korvane
