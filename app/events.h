#pragma once
// The names of every event the core sends to the pages. Code emits these
// constants, never a literal, so the page's event map can be checked against
// this list (the build writes it into commands.json).
#include <array>
#include <string_view>

namespace korvane::events {

inline constexpr const char* kAbout = "korvane://about";
inline constexpr const char* kAgents = "korvane://agents";
inline constexpr const char* kAgentsRead = "korvane://agents-read";
inline constexpr const char* kCodex = "korvane://codex";
inline constexpr const char* kDelta = "korvane://delta";
inline constexpr const char* kDownload = "korvane://download";
inline constexpr const char* kFloatDocked = "korvane://float-docked";
inline constexpr const char* kFloats = "korvane://floats";
inline constexpr const char* kFocus = "korvane://focus";
inline constexpr const char* kGridRelease = "korvane://grid-release";
inline constexpr const char* kHandoffDone = "korvane://handoff-done";
inline constexpr const char* kHandoffs = "korvane://handoffs";
inline constexpr const char* kMenu = "korvane://menu";
inline constexpr const char* kMissionControl = "korvane://mission-control";
inline constexpr const char* kNavigate = "korvane://navigate";
inline constexpr const char* kNewAgent = "korvane://new-agent";
inline constexpr const char* kOrder = "korvane://order";
inline constexpr const char* kPalettePick = "korvane://palette-pick";
inline constexpr const char* kRenamed = "korvane://renamed";
inline constexpr const char* kRestartDone = "korvane://restart-done";
inline constexpr const char* kRestarts = "korvane://restarts";
inline constexpr const char* kResumed = "korvane://resumed";
inline constexpr const char* kScheduler = "korvane://scheduler";
inline constexpr const char* kScript = "korvane://script";
inline constexpr const char* kShortcuts = "korvane://shortcuts";
inline constexpr const char* kStarred = "korvane://starred";
inline constexpr const char* kUnderway = "korvane://underway";
inline constexpr const char* kUnderwayPanel = "korvane://underway-panel";
inline constexpr const char* kUpdate = "korvane://update";
inline constexpr const char* kUpdateError = "korvane://update-error";
inline constexpr const char* kUpdateNone = "korvane://update-none";
inline constexpr const char* kViewChoices = "korvane://view-choices";
inline constexpr const char* kWelcome = "korvane://welcome";
inline constexpr const char* kPtyData = "pty://data";
inline constexpr const char* kPtyExit = "pty://exit";
inline constexpr const char* kTranscriptUpdate = "transcript://update";

// Every name above, in byte order.
inline constexpr std::array<std::string_view, 36> kAll = {
    kAbout,       kAgents,         kAgentsRead, kCodex,         kDelta,       kDownload,
    kFloatDocked, kFloats,         kFocus,      kGridRelease,   kHandoffDone, kHandoffs,
    kMenu,        kMissionControl, kNavigate,   kNewAgent,      kOrder,       kPalettePick,
    kRenamed,     kRestartDone,    kRestarts,   kResumed,       kScheduler,   kScript,
    kShortcuts,   kStarred,        kUnderway,   kUnderwayPanel, kUpdate,      kUpdateError,
    kUpdateNone,  kViewChoices,    kWelcome,    kPtyData,       kPtyExit,     kTranscriptUpdate,
};

}  // namespace korvane::events
