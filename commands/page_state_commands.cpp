#include "commands/page_state_commands.h"

#include <cstring>
#include <filesystem>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/os_error.h"

namespace korvane {
namespace fs = std::filesystem;

json load_page_state(const char* file, const EnvView& env) {
  if (std::strcmp(file, kSidebarOrderFile) == 0 && env.present("KORVANE_PREVIEW")) {
    if (auto order = env.get("KORVANE_ORDER")) return read_json_file(*order).value_or(json());
  }
  auto data = data_dir(env);
  if (!data) return nullptr;
  return read_json_file(*data / file).value_or(json());
}

std::expected<void, std::string> save_page_state(const char* file, const json& value, const EnvView& env) {
  if (env.present("KORVANE_PREVIEW")) return {};
  auto data = data_dir(env);
  if (!data) return std::unexpected(std::string("no app data dir"));
  std::error_code ec;
  fs::create_directories(*data, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  const fs::path target = *data / file;
  fs::path temp = target;
  temp += ".tmp";
  auto text = dump_pretty_within(value, kPageStateLimit);
  if (!text) return std::unexpected(std::string(kPageStateTooLarge));
  return write_file_atomic(target, *text, temp);
}

void bind_page_state_commands(BodyRegistry& registry) {
  auto loader = [](const char* file) {
    return [file](CommandCall&) -> CommandResult { return load_page_state(file); };
  };
  auto saver = [](const char* file) {
    return [file](CommandCall& call) -> CommandResult {
      if (auto saved = save_page_state(file, call.json(0)); !saved) return std::unexpected(saved.error());
      return nullptr;
    };
  };
  registry.bind("ui_state_load", loader(kUiStateFile));
  registry.bind("ui_state_save", saver(kUiStateFile));
  registry.bind("order_load", loader(kSidebarOrderFile));
  registry.bind("order_save", saver(kSidebarOrderFile));
}

}  // namespace korvane
