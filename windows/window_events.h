#pragma once
// Names of the events the window and tray code sends to the pages.
namespace korvane::window_events {
inline constexpr const char* kFloats = "korvane://floats";
inline constexpr const char* kFloatDocked = "korvane://float-docked";
inline constexpr const char* kFocus = "korvane://focus";
inline constexpr const char* kGridRelease = "korvane://grid-release";
inline constexpr const char* kPalettePick = "korvane://palette-pick";
inline constexpr const char* kMissionControl = "korvane://mission-control";
inline constexpr const char* kNavigate = "korvane://navigate";
inline constexpr const char* kNewAgent = "korvane://new-agent";
inline constexpr const char* kUnderwayPanel = "korvane://underway-panel";
}  // namespace korvane::window_events
