#include "underway/underway.h"

namespace korvane {

bool load_underway_settings(Underway& underway, const std::filesystem::path& file) {
  auto settings = read_settings_file(file);
  if (!settings) return false;
  std::lock_guard lock(underway.record->mutex);
  underway.record->settings = std::move(*settings);
  return true;
}

Settings settings_snapshot(const Underway& underway) {
  std::lock_guard lock(underway.record->mutex);
  return underway.record->settings;
}

}  // namespace korvane

namespace korvane {

std::optional<UnderwayStatus> underway_snapshot(const Underway& underway) {
  std::lock_guard lock(underway.record->mutex);
  return underway.record->status;
}

NetStatus net_snapshot(const Underway& underway) {
  std::lock_guard lock(underway.net->mutex);
  return underway.net->status;
}

}  // namespace korvane
