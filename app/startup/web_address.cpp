#include "app/startup/web_address.h"

#include <algorithm>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/json.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// 32 random bytes in hex, as the host makes them.
bool valid_token(const std::string& t) {
  return t.size() == 64 &&
         std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<fs::path> kept_web_address_file(const EnvView& env) {
  if (env.get("KORVANE_WEB_STABLE") != "1") return std::nullopt;
  auto data = data_dir(env);
  if (!data) return std::nullopt;
  return *data / "web-address.json";
}

std::optional<WebAddress> load_web_address(const fs::path& file) {
  auto text = read_regular_file(file, 4096);
  if (!text) return std::nullopt;
  const json j = json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto port = j.find("port");
  auto token = j.find("token");
  if (port == j.end() || !port->is_number_unsigned() || token == j.end() || !token->is_string()) return std::nullopt;
  const auto p = port->get<std::uint64_t>();
  const auto t = token->get<std::string>();
  if (p == 0 || p > 65535 || !valid_token(t)) return std::nullopt;
  return WebAddress{static_cast<std::uint16_t>(p), t};
}

std::expected<void, std::string> save_web_address(const fs::path& file, const WebAddress& address) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  ordered_json j = ordered_json::object();
  j["port"] = address.port;
  j["token"] = address.token;
  fs::path temp = file;
  temp += ".tmp";
  return write_file_atomic(file, j.dump() + "\n", temp, 0600);
}

}  // namespace korvane
