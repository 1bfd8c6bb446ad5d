#pragma once
// The managed state of Underway mode.
#include <filesystem>
#include <memory>
#include <mutex>

#include "underway/settings.h"

namespace korvane {

// The Underway record, behind the Underway lock.
struct UnderwayRecord {
  std::mutex mutex;
  Settings settings;
  bool held = false;  // the helper reported holding sleep prevention on the last tick
};

// The network watcher's state, behind its own lock (taken after the Underway lock
// when both are needed).
struct NetState {
  std::mutex mutex;
};

// Two shared records, handed to the background loops; created with default
// settings and no hold.
struct Underway {
  std::shared_ptr<UnderwayRecord> record = std::make_shared<UnderwayRecord>();
  std::shared_ptr<NetState> net = std::make_shared<NetState>();
};

// Replaces the settings, under the lock, with those of `file` when it reads as
// Settings; otherwise nothing changes. Returns whether they were replaced.
bool load_underway_settings(Underway& underway, const std::filesystem::path& file);

// A copy of the settings taken under the lock.
Settings settings_snapshot(const Underway& underway);

}  // namespace korvane
