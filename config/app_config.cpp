#include "config/app_config.h"

#include "config/build_info.h"

// The policy text is shared with the page build (config/content_security_policy.txt):
// script-src 'self' without eval, because the bridge can start programs and nothing
// from outside the page's own files may run script. Styles may be inline since the
// diagram renderer and the terminal emulator write <style> elements.
#include "csp.h"

namespace korvane {

const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

AppContext build_context(const AssetTable& assets) {
  AppContext c;
  c.identity.product_name = "Korvane";
  c.identity.version = build_info::kVersion;
  c.identity.version_major = build_info::kVersionMajor;
  c.identity.version_minor = build_info::kVersionMinor;
  c.identity.version_patch = build_info::kVersionPatch;
  c.identity.identifier = "com.korvane.desktop";
  c.identity.description = "Korvane: a control room for Claude Code agents";
  c.identity.short_name = "korvane";
  c.identity.authors = "The Korvane contributors";
  c.identity.repository = build_info::kRepositoryUrl;

  WindowConfig main;
  main.label = "main";
  main.create = false;
  main.url = "index.html";
  main.title = "Korvane";
  main.width = 1360;
  main.height = 860;
  main.min_width = 980;
  main.min_height = 600;
  main.title_bar_style = "Overlay";
  main.hidden_title = true;
  main.transparent = true;
  main.traffic_light_x = 18;
  main.traffic_light_y = 22;
  main.window_effects = {"sidebar"};
  main.window_effects_state = "followsWindowActiveState";
  c.windows.push_back(main);

  c.security.content_security_policy = kContentSecurityPolicy;
  c.security.artifact_folder = "korvane/artifacts";
  c.security.freeze_prototype = false;

  // Build settings: each release build carries the key matching the private key
  // that signs its updates. A build without a key accepts no update at all.
  c.updater.endpoints = {KORVANE_UPDATE_ENDPOINT};
  c.updater.pubkey = KORVANE_UPDATE_PUBKEY;
  c.dev_url = "http://localhost:1420/";
  c.permissions = build_permissions();
  c.assets = &assets;
  return c;
}

}  // namespace korvane
