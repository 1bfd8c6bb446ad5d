#include "app/command.h"

#include <algorithm>
#include <utility>

namespace korvane {

bool is_optional(ArgType type) {
  switch (type) {
    case ArgType::kOptText:
    case ArgType::kOptU64:
    case ArgType::kOptF64:
    case ArgType::kOptStartFrom:
    case ArgType::kOptNamePairs:
      return true;
    default:
      return false;
  }
}

std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::kText:
      return "text";
    case ArgType::kOptText:
      return "optText";
    case ArgType::kTextList:
      return "textList";
    case ArgType::kU16:
      return "u16";
    case ArgType::kU32:
      return "u32";
    case ArgType::kU64:
      return "u64";
    case ArgType::kUsize:
      return "usize";
    case ArgType::kOptU64:
      return "optU64";
    case ArgType::kOptF64:
      return "optF64";
    case ArgType::kJson:
      return "json";
    case ArgType::kMenuSpecList:
      return "menuSpecList";
    case ArgType::kSettingsPatch:
      return "settingsPatch";
    case ArgType::kEvent:
      return "event";
    case ArgType::kOptStartFrom:
      return "optStartFrom";
    case ArgType::kOptNamePairs:
      return "optNamePairs";
  }
  return "unknown";
}

Shape arg_shape(ArgType type) {
  using namespace shape;
  switch (type) {
    case ArgType::kText:
      return text();
    case ArgType::kOptText:
      return nullable(text());
    case ArgType::kTextList:
      return array(text());
    case ArgType::kU16:
    case ArgType::kU32:
    case ArgType::kU64:
    case ArgType::kUsize:
      return number();
    case ArgType::kOptU64:
    case ArgType::kOptF64:
      return nullable(number());
    case ArgType::kJson:
      return any();
    case ArgType::kMenuSpecList:
      return array(named("MenuSpec"));
    case ArgType::kSettingsPatch:
      return named("SettingsPatch");
    case ArgType::kEvent:
      return named("StarEvent");
    case ArgType::kOptStartFrom:
      return nullable(named("StartFrom"));
    case ArgType::kOptNamePairs:
      return nullable(array(tuple({text(), text()})));
  }
  return any();
}

CommandCall::CommandCall(App& app, std::string_view command, std::string window, const std::vector<ArgSpec>& specs,
                         std::vector<ArgValue> args, States states)
    : app_(app),
      command_(command),
      window_(std::move(window)),
      specs_(specs),
      args_(std::move(args)),
      states_(std::move(states)) {}

std::size_t CommandCall::index(std::string_view key, std::initializer_list<ArgType> types) const {
  for (std::size_t i = 0; i < specs_.size() && i < args_.size(); ++i) {
    if (specs_[i].key != key) continue;
    if (std::find(types.begin(), types.end(), specs_[i].type) == types.end()) {
      throw std::logic_error("command " + std::string(command_) + " reads argument `" + std::string(key) +
                             "` as another type than declared");
    }
    return i;
  }
  throw std::logic_error("command " + std::string(command_) + " reads undeclared argument `" + std::string(key) + "`");
}

template <class T>
std::optional<T> CommandCall::optional(std::string_view key, ArgType type) const {
  const ArgValue& value = args_[index(key, {type})];
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  return std::get<T>(value);
}

const std::string& CommandCall::text(std::string_view key) const {
  return std::get<std::string>(args_[index(key, {ArgType::kText})]);
}
std::optional<std::string> CommandCall::opt_text(std::string_view key) const {
  return optional<std::string>(key, ArgType::kOptText);
}
const std::vector<std::string>& CommandCall::text_list(std::string_view key) const {
  return std::get<std::vector<std::string>>(args_[index(key, {ArgType::kTextList})]);
}
std::uint16_t CommandCall::u16(std::string_view key) const {
  return static_cast<std::uint16_t>(std::get<std::uint64_t>(args_[index(key, {ArgType::kU16})]));
}
std::uint32_t CommandCall::u32(std::string_view key) const {
  return static_cast<std::uint32_t>(std::get<std::uint64_t>(args_[index(key, {ArgType::kU32})]));
}
std::uint64_t CommandCall::u64(std::string_view key) const {
  return std::get<std::uint64_t>(args_[index(key, {ArgType::kU64})]);
}
std::size_t CommandCall::usize(std::string_view key) const {
  return static_cast<std::size_t>(std::get<std::uint64_t>(args_[index(key, {ArgType::kUsize})]));
}
std::optional<std::uint64_t> CommandCall::opt_u64(std::string_view key) const {
  return optional<std::uint64_t>(key, ArgType::kOptU64);
}
std::optional<double> CommandCall::opt_f64(std::string_view key) const {
  return optional<double>(key, ArgType::kOptF64);
}
const json& CommandCall::json(std::string_view key) const {
  return std::get<korvane::json>(args_[index(key, {ArgType::kJson, ArgType::kSettingsPatch, ArgType::kEvent})]);
}
const std::vector<MenuSpec>& CommandCall::menu_specs(std::string_view key) const {
  return std::get<std::vector<MenuSpec>>(args_[index(key, {ArgType::kMenuSpecList})]);
}
std::optional<StartFrom> CommandCall::opt_start_from(std::string_view key) const {
  return optional<StartFrom>(key, ArgType::kOptStartFrom);
}
std::optional<NamePairs> CommandCall::opt_name_pairs(std::string_view key) const {
  return optional<NamePairs>(key, ArgType::kOptNamePairs);
}
ArgValue CommandCall::take(std::string_view key) {
  for (std::size_t i = 0; i < specs_.size() && i < args_.size(); ++i) {
    if (specs_[i].key == key) return std::move(args_[i]);
  }
  throw std::logic_error("command " + std::string(command_) + " reads undeclared argument `" + std::string(key) + "`");
}

std::function<void(CommandResult)> CommandCall::answer_later() {
  if (invocation_ == nullptr || !invocation_->reply) return [](CommandResult) {};
  return std::exchange(invocation_->reply, nullptr);
}

CommandResult done(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return nullptr;
}

}  // namespace korvane
