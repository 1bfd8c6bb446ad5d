#pragma once
// The application's configuration, part of the program: built once at start-up
// from constant data by `build_context`; nothing in it changes afterwards.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_assets.h"
#include "config/permissions.h"

namespace korvane {

struct Identity {
  std::string product_name;  // "Korvane": application name, default window title
  std::string version;       // "0.1.14"
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string identifier;  // bundle identifier, name of the data folder
  std::string description;
  std::string short_name;
  std::string authors;
  std::string repository;  // the source repository's web address (issue pages)
};

// One window definition. Options that only make sense with macOS window chrome
// are carried so the definition stays complete, and have no effect on Linux: the
// window keeps native decorations and an opaque background, and the page drops
// its inset paddings (it gets data-platform="linux").
struct WindowConfig {
  std::string label;
  bool create = false;  // the framework never opens it by itself
  std::string url;      // an asset path of the embedded page
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool maximized = false;
  bool resizable = true;
  // macOS only (no effect here).
  std::string title_bar_style;  // "Overlay"
  bool hidden_title = false;
  bool transparent = false;
  double traffic_light_x = 0, traffic_light_y = 0;
  std::vector<std::string> window_effects;  // ["sidebar"]
  std::string window_effects_state;         // "followsWindowActiveState"
};

struct SecuritySettings {
  // The page's Content-Security-Policy: sent with every served page and carried by
  // the page itself as a meta element.
  std::string content_security_policy;
  // Local files reach the page only from this folder of the Claude folder
  // (<claude dir>/korvane/artifacts), checked after resolving links.
  std::string artifact_folder;
  bool freeze_prototype = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  UpdaterSettings updater;
  std::string dev_url;  // the page's development server (development builds only)
  PermissionTable permissions;
  const AssetTable* assets = nullptr;

  const WindowConfig* window(std::string_view label) const;
};

// Assembles the record; `assets` must outlive it.
AppContext build_context(const AssetTable& assets);

}  // namespace korvane
