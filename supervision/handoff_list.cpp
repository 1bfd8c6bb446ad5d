/*
 * Places handoffs.json in the application's data folder, passing a missing folder on as nullopt.
 */
#include "supervision/handoff_list.h"

#include "app/folders.h"

namespace korvane {

std::optional<std::filesystem::path> handoffs_file(const EnvView& env) {
  auto data = data_dir(env);
  if (!data) return std::nullopt;
  return *data / "handoffs.json";
}

}  // namespace korvane
