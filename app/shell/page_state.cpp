#include "app/shell/page_state.h"

#include <cstring>
#include <filesystem>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/os_error.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// A file the page could not read loaded as nothing; the first save would
// replace the user's arrangement silently. Keep it as "<file>.unreadable"
// (then "-2", "-3", ...) for the user to mend.
void keep_unreadable_aside(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_regular_file(target, ec) || read_json_file(target)) return;
  for (int n = 1; n < 100; ++n) {
    fs::path aside = target;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    if (fs::exists(aside, ec)) continue;
    fs::rename(target, aside, ec);
    return;
  }
}

}  // namespace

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
  keep_unreadable_aside(target);
  fs::path temp = target;
  temp += ".tmp";
  auto text = dump_pretty_within(value, kPageStateLimit);
  if (!text) return std::unexpected(std::string(kPageStateTooLarge));
  return write_file_atomic(target, *text, temp);
}
}  // namespace korvane
