#pragma once
// The menu-bar item (the tray indicator on Linux): its menu summarising the
// agents, its title, and what its items do.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/session_files.h"
#include "base/json.h"
#include "underway/underway.h"
#include "windows/float.h"

namespace korvane {

inline constexpr const char* kTrayId = "korvane";

struct TrayRow {
  std::string session_id;
  std::string name;
  std::string detail;
  friend bool operator==(const TrayRow&, const TrayRow&) = default;
};

struct TrayUnderway {
  std::string title;
  bool enabled = false;
  std::string detail;
  friend bool operator==(const TrayUnderway&, const TrayUnderway&) = default;
};

struct TrayItems {
  std::optional<double> today;
  std::vector<TrayRow> working;
  std::vector<TrayRow> needs;
  std::optional<TrayUnderway> underway;
  std::optional<std::string> usage;
  std::optional<std::string> next;
  std::uint64_t idle = 0;
  // Numeric equality for `today`: a NaN never equals itself.
  friend bool operator==(const TrayItems&, const TrayItems&) = default;
};

struct MenuEntry {
  enum class Kind { separator, info, item, check };
  Kind kind = Kind::separator;
  std::string id;  // items only; a check item's is "tray:underway"
  std::string title;
  bool checked = false;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
  std::string shape() const;
};

// The managed state of the tray item; three values, each behind its own lock,
// never two held together.
class Tray {
 public:
  Tray();
  // The inputs of the last items gathered and the time until which they give
  // the same items again: a rebuild with the same inputs before then has
  // nothing to do.
  struct Gathered {
    std::shared_ptr<const SessionListing> sessions;
    json cli_agents;
    std::optional<double> today;
    std::optional<TrayUnderway> underway;
    std::uint64_t at = 0;
    std::uint64_t until = 0;
  };
  std::mutex last_mu;
  std::optional<TrayItems> last;
  std::optional<Gathered> gathered;  // behind last_mu
  std::mutex menu_mu;
  std::optional<std::vector<MenuEntry>> menu;
  std::mutex today_mu;
  std::optional<double> today;
};

// "now", "5m", "2h 5m", "3h", "2d".
std::string short_duration(std::int64_t ms);

// What a rebuild reads, gathered by the caller (tests give it directly).
struct TrayInputs {
  std::shared_ptr<const SessionListing> sessions;  // none: no records
  json cli_agents;
  std::vector<QueueFile> queues;
  std::uint64_t now = 0;
  std::optional<double> today;
  std::optional<TrayUnderway> underway;
  // When an item is next due by its trigger, given its session's sent log.
  std::function<std::optional<std::int64_t>(const json& item, const std::vector<json>& sent)> due_at;
  // Local time text of `ms` in strftime form.
  std::function<std::string(std::uint64_t ms, const char* format)> local_time;
};

// `same_until`, when given, receives a time past `in.now` before which the same
// inputs give the same items (every duration shown and every record's freshness
// stay as they are).
TrayItems gather_tray_items(const TrayInputs& in, std::uint64_t* same_until = nullptr);
// Whether a queue file holds an item that is not paused (in a queue that is not).
bool has_queued_items(const std::vector<QueueFile>& queues);
std::vector<MenuEntry> tray_entries(const TrayItems& items);
std::vector<platform::MenuItem> native_menu(const std::vector<MenuEntry>& entries);

// Where a rebuild takes its inputs from; unset members give nothing.
struct TraySources {
  std::function<std::shared_ptr<const SessionListing>()> sessions;
  std::function<std::vector<QueueFile>()> queues;
  std::function<std::optional<TrayUnderway>()> underway;
  std::function<std::optional<std::int64_t>(const json& item, const std::vector<json>& sent)> due_at;
};

// Session records and queue files of the shared folder; Underway and due times
// are the caller's to add.
TraySources shared_folder_tray_sources();

// The Underway line from the last Underway status: its title, whether Underway
// is on and, while it is, the status's detail. None before the first status.
std::optional<TrayUnderway> tray_underway(const Underway& underway);

// Brings the status item up to date; runs on the agents poll's thread (status
// item calls are carried to the event loop).
void tray_rebuild(const WindowContext& cx, Tray& tray, const json& cli_agents, const TraySources& sources);

// What the Underway item does; set by the caller that owns Underway.
struct TrayActions {
  // The Underway item: switches it or asks for its introduction.
  std::function<void()> underway;
  // Asks the application to exit with code 0.
  std::function<void()> quit;
};

// The handler of the tray menu's picks; other ids are ignored.
void on_tray_menu(const WindowContext& cx, Tray& tray, const std::string& id, const TrayActions& actions);

// The Underway item: introduces Underway when it was never switched on nor
// acknowledged; otherwise flips it, saving with `save` under the Underway lock,
// then runs one Underway pass with `tick`.
void tray_underway_switch(const WindowContext& cx, Underway& underway, const std::function<void(const Settings&)>& save,
                          const std::function<void()>& tick);

WindowResult cmd_set_attention(const WindowContext& cx, std::uint64_t count);
WindowResult cmd_tray_today(Tray& tray, std::optional<double> usd);

}  // namespace korvane
