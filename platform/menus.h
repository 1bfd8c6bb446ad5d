#pragma once
// Native menus: the application's menu bar and popup menus at the pointer. Every
// pick of any menu of the process (menu bar, popup menus and the tray's menu)
// reaches every registered listener with the item's id; each listener ignores the
// ids that are not its own. Methods run on the event-loop thread only; listeners
// are called there. Listeners may be added or removed from any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace korvane::platform {

// The toolkit's predefined items; their texts, actions and shortcuts are the
// toolkit's.
enum class StandardItem {
  hide,
  hide_others,
  show_all,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  zoom,
  fullscreen,
};

struct MenuItem {
  enum class Kind { item, check, separator, submenu, standard };
  Kind kind = Kind::item;
  std::string id;    // reported on a pick; empty: the item reports nothing
  std::string text;  // the title (submenus too)
  bool enabled = true;
  bool checked = false;                    // check items; the toolkit flips it on a pick
  std::optional<std::string> accelerator;  // e.g. "CmdOrCtrl+Alt+N"; one that does not parse is left out
  StandardItem standard = StandardItem::quit;
  std::vector<MenuItem> items;  // submenu entries

  static MenuItem action(std::string id, std::string text, bool enabled = true) {
    MenuItem m;
    m.id = std::move(id);
    m.text = std::move(text);
    m.enabled = enabled;
    return m;
  }
  // A disabled line of text without an id.
  static MenuItem info(std::string text) {
    MenuItem m;
    m.text = std::move(text);
    m.enabled = false;
    return m;
  }
  static MenuItem check(std::string id, std::string text, bool checked) {
    MenuItem m = action(std::move(id), std::move(text));
    m.kind = Kind::check;
    m.checked = checked;
    return m;
  }
  static MenuItem separator() {
    MenuItem m;
    m.kind = Kind::separator;
    return m;
  }
  static MenuItem submenu(std::string text, std::vector<MenuItem> items) {
    MenuItem m;
    m.kind = Kind::submenu;
    m.text = std::move(text);
    m.items = std::move(items);
    return m;
  }
  static MenuItem predefined(StandardItem s) {
    MenuItem m;
    m.kind = Kind::standard;
    m.standard = s;
    return m;
  }
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// A keyboard shortcut in the framework's text form: modifiers and one key joined
// with "+", e.g. "CmdOrCtrl+Alt+N", "CmdOrCtrl+/", "Shift+F5", "Ctrl+Plus".
struct Accelerator {
  bool primary = false;  // CmdOrCtrl / CommandOrControl: the platform's primary modifier
  bool super = false;    // Cmd / Command / Super / Meta
  bool ctrl = false;
  bool alt = false;  // Alt / Option
  bool shift = false;
  // "A".."Z", "0".."9", "F1".."F24", one punctuation character ("/", "+", ...), or
  // one of Space, Tab, Enter, Escape, Backspace, Delete, Insert, Home, End,
  // PageUp, PageDown, Up, Down, Left, Right.
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// None when the text is not a valid accelerator (no key, two keys, an unknown
// modifier or key name).
std::optional<Accelerator> parse_accelerator(std::string_view text);

class Menus {
 public:
  virtual ~Menus() = default;
  // Installs the menu bar: `menus` are its submenus, in order. On Linux the bar
  // sits inside the main window.
  virtual Result<void> set_menu_bar(std::vector<MenuItem> menus) = 0;
  // Shows `items` as a context menu of the window at the pointer; returns once
  // it is shown. The pick comes back through the listeners.
  virtual Result<void> popup(const std::string& window_label, std::vector<MenuItem> items) = 0;

  virtual ListenerId add_listener(std::function<void(const std::string& id)> listener) = 0;
  virtual void remove_listener(ListenerId id) = 0;
};

}  // namespace korvane::platform
