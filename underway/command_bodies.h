#pragma once
// The bodies of Underway's page commands, with their arguments already read by
// the dispatch. Each returns the JSON reply (member order kept) or the error
// sentence for the page.
#include <expected>
#include <optional>
#include <string>

#include "base/json.h"
#include "underway/tick.h"
#include "underway/underway.h"

namespace korvane {

using UnderwayReply = std::expected<ordered_json, std::string>;

// `patch`: the SettingsPatch argument as JSON; an invalid one changes nothing.
UnderwayReply underway_settings(Underway& underway, const UnderwayServices& services, const json& patch);
// The stored card (after one pass when there is none yet), or null.
ordered_json underway_state(Underway& underway, const UnderwayServices& services);
// "install", "settings" or "uninstall" the keep-awake helper.
UnderwayReply underway_helper(Underway& underway, const UnderwayServices& services, const std::string& action);
// Sets, changes (`password` none or empty: keep the saved one) or, with an empty
// `ssid`, removes the backup network.
UnderwayReply underway_backup(Underway& underway, const UnderwayServices& services, const std::string& ssid,
                              const std::optional<std::string>& password);
// Starts joining the backup network on a thread of its own and returns the card.
UnderwayReply underway_join(Underway& underway, const UnderwayServices& services);
// The remembered Wi-Fi networks' names.
ordered_json underway_networks(const UnderwayServices& services);

}  // namespace korvane
