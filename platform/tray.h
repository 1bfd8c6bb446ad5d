#pragma once
// The status item in the desktop's tray (AppIndicator on Linux; its label is the
// title, and the tooltip goes to the indicator's title). Picks of its menu reach
// the Menus listeners like every other menu pick. Methods run on the event-loop
// thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/menus.h"
#include "platform/types.h"

namespace korvane::platform {

struct TrayOptions {
  std::string id;                // e.g. "korvane"
  std::string icon_png;          // PNG bytes
  bool icon_is_template = true;  // drawn in the panel's own colour
  std::vector<MenuItem> menu;
  bool menu_on_left_click = true;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual Result<void> create(const TrayOptions& options) = 0;
  virtual bool exists(const std::string& id) = 0;
  // None removes the title or tooltip.
  virtual Result<void> set_title(const std::string& id, const std::optional<std::string>& title) = 0;
  virtual Result<void> set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) = 0;
  // Replaces the whole menu.
  virtual Result<void> set_menu(const std::string& id, std::vector<MenuItem> menu) = 0;
  // In-place changes of the item at `index` of the installed menu's top level.
  virtual Result<void> set_item_text(const std::string& id, std::size_t index, const std::string& text) = 0;
  virtual Result<void> set_item_checked(const std::string& id, std::size_t index, bool checked) = 0;
};

}  // namespace korvane::platform
