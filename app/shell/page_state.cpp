#include "app/shell/page_state.h"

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
}  // namespace korvane
