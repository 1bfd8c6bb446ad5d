#pragma once
// The browser host's address kept across runs when the user asks for it
// (KORVANE_WEB_STABLE=1), so a bookmarked tab finds the next run: the port and
// token live in <data folder>/web-address.json, readable by the user alone.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/env_view.h"

namespace korvane {

struct WebAddress {
  std::uint16_t port = 0;
  std::string token;
};

// The file that keeps the address, when keeping it was asked for and a data
// folder is known.
std::optional<std::filesystem::path> kept_web_address_file(const EnvView& env = EnvView::process());

// The kept address; none when the file is missing or not a valid address.
std::optional<WebAddress> load_web_address(const std::filesystem::path& file);

// Writes the address with mode 0600 (and its folder when missing).
std::expected<void, std::string> save_web_address(const std::filesystem::path& file, const WebAddress& address);

}  // namespace korvane
