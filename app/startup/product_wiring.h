#pragma once
// Start-up of Underway and the product services in the desktop program: the
// Linux system services behind the platform, the updater and star states, and
// the shell's hooks for their threads, exit work and menu items.
#include "app/app.h"
#include "app/shell/shell_services.h"
#include "config/app_config.h"

namespace korvane {

// Hands the app the machine's facts, network, secret store and helper service.
void install_system_services(App& app);

// Builds the product services from the app identity and the updater settings and
// manages the Updater and the Star (and the services themselves) as states.
void manage_product_services(App& app, const AppContext& ctx);

// Fills the shell's members for Underway and the product services.
void wire_product_services(ShellServices& s);

}  // namespace korvane
