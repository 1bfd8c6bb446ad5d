#include "app/shell/page_state.h"

#include <cstring>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/os_error.h"
#include "base/rewrite.h"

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
  if (auto made = make_private_folder(*data); !made) return std::unexpected(made.error());
  const fs::path target = *data / file;
  // A file the page could not load would be replaced silently by the first
  // save: the user's arrangement is kept aside instead. Both records are objects
  // (null when the page stored nothing).
  auto kept = read_for_rewrite(target, [](const json& value) { return value.is_object() || value.is_null(); });
  if (!kept) return std::unexpected(kept.error());
  fs::path temp = target;
  temp += ".tmp";
  auto text = dump_pretty_within(value, kPageStateLimit);
  if (!text) return std::unexpected(std::string(kPageStateTooLarge));
  return write_file_atomic(target, *text, temp);
}
}  // namespace korvane
