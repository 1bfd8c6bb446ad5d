#include "underway/command_bodies.h"

#include "base/text.h"
#include "base/threads.h"
#include "underway/backup.h"

namespace korvane {
namespace {

using Fail = std::unexpected<std::string>;

ordered_json card(const Underway& underway) {
  auto status = underway_snapshot(underway);
  return status ? status_json(*status) : ordered_json(nullptr);
}

ordered_json tick_and_card(Underway& underway, const UnderwayServices& sv) {
  underway_tick(underway, sv);
  return card(underway);
}

// Changes the settings under the lock and saves them there. A change that could
// not be saved is undone: the settings stay as they are on disk, and the page is
// told the setting was not kept.
template <class F>
std::expected<void, std::string> change_settings(Underway& underway, const UnderwayServices& sv, F&& change) {
  std::lock_guard lock(underway.record->mutex);
  const Settings before = underway.record->settings;
  change(underway.record->settings);
  if (auto saved = save_underway_settings(sv, underway.record->settings); !saved) {
    underway.record->settings = before;
    return std::unexpected("The setting was not kept: " + saved.error());
  }
  ++underway.record->generation;
  return {};
}

}  // namespace

UnderwayReply underway_settings(Underway& underway, const UnderwayServices& sv, const json& patch_json) {
  auto patch = parse_settings_patch(patch_json);
  if (!patch) return Fail("invalid args `patch` for command `underway_settings`: " + patch.error());
  const auto now = static_cast<std::int64_t>(sv.clock->wall_ms());
  if (auto changed = change_settings(underway, sv, [&](Settings& s) { apply_settings_patch(s, *patch, now); });
      !changed) {
    return Fail(changed.error());
  }
  return tick_and_card(underway, sv);
}

ordered_json underway_state(Underway& underway, const UnderwayServices& sv) {
  if (underway_snapshot(underway)) return card(underway);
  return tick_and_card(underway, sv);
}

UnderwayReply underway_helper(Underway& underway, const UnderwayServices& sv, const std::string& action) {
  if (sv.preview) return tick_and_card(underway, sv);
  if (action != "install" && action != "settings" && action != "uninstall") return Fail(std::string("unknown action"));
  if (!sv.helper_service) return Fail(std::string("The helper is not available"));
  auto& service = *sv.helper_service;
  if (action == "install") {
    auto registered = service.register_service();
    const auto status = service.status();
    if (status == platform::ServiceStatus::requires_approval) (void)service.open_settings();
    if (status != platform::ServiceStatus::enabled && status != platform::ServiceStatus::requires_approval &&
        !registered)
      return Fail(registered.error());
  } else if (action == "settings") {
    (void)service.open_settings();
  } else {
    release_hold(underway, sv);
    if (auto removed = service.unregister_service(); !removed) return Fail(removed.error());
  }
  return tick_and_card(underway, sv);
}

UnderwayReply underway_backup(Underway& underway, const UnderwayServices& sv, const std::string& ssid,
                              const std::optional<std::string>& password_arg) {
  std::string chosen = trim(ssid);
  if (sv.network && !sv.preview) {
    const std::string wanted = normalize_network_name(chosen);
    for (const auto& name : list_preferred_networks(*sv.network)) {
      if (normalize_network_name(name) == wanted) {
        chosen = name;
        break;
      }
    }
  }
  const std::optional<std::string> password = password_arg && !password_arg->empty() ? password_arg : std::nullopt;

  // Store the new secret before anything is given up: a refusal leaves the old
  // network and its password as they were.
  if (!chosen.empty() && !sv.preview) {
    if (!sv.secrets) return Fail(std::string("The secret store is not available"));
    if (!password) {
      if (!backup_password(*sv.secrets, chosen))
        return Fail(std::string(
            "Enter the network's password (on the iPhone: Settings \u2192 Personal Hotspot \u2192 Wi-Fi Password)."));
    } else if (auto stored = sv.secrets->set(kBackupService, chosen, *password); !stored) {
      return Fail(stored.error());
    }
  }

  std::optional<std::string> old;
  auto changed = change_settings(underway, sv, [&](Settings& s) {
    old = s.backup_ssid;
    if (chosen.empty()) {
      s.backup_ssid.reset();
    } else {
      s.backup_ssid = chosen;
    }
  });
  if (!changed) return Fail(changed.error());
  // Only now is the old network's item no longer needed. Preview mode works on a
  // sample network and leaves the user's real items alone.
  if (old && *old != chosen && !sv.preview && sv.secrets) (void)sv.secrets->remove(kBackupService, *old);
  return tick_and_card(underway, sv);
}

UnderwayReply underway_join(Underway& underway, const UnderwayServices& sv) {
  const Settings s = settings_snapshot(underway);
  if (!s.backup_ssid) return Fail(std::string("No backup network set up"));
  if (!sv.preview && sv.network && sv.secrets) {
    auto started =
        start_detached([ssid = *s.backup_ssid, net = underway.net, network = sv.network, secrets = sv.secrets,
                        clock = sv.clock] { join_worker(ssid, net, *network, *secrets, *clock); });
    if (!started) return Fail("Could not start joining " + *s.backup_ssid + ": " + started.error());
  }
  return card(underway);
}

ordered_json underway_networks(const UnderwayServices& sv) {
  ordered_json out = ordered_json::array();
  if (sv.preview) {
    out.push_back(kSampleHotspotName);
    out.push_back("Office");
    return out;
  }
  if (sv.network)
    for (auto& name : list_preferred_networks(*sv.network)) out.push_back(std::move(name));
  return out;
}

}  // namespace korvane
