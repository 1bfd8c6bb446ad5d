#include "app/shell/os_helpers.h"

namespace korvane {

std::expected<void, std::string> open_path(App& app, const std::filesystem::path& path) {
  if (!app.platform.opener) return std::unexpected(std::string("no opener"));
  auto r = app.platform.opener->open_path(path);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> reveal_in_finder(App& app, const std::filesystem::path& path) {
  if (!app.platform.opener) return std::unexpected(std::string("no opener"));
  auto r = app.platform.opener->reveal(path);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> copy_text(App& app, const std::string& text) {
  auto* clipboard = app.platform.clipboard;
  if (!clipboard || !app.platform.loop) return std::unexpected(std::string("no clipboard"));
  auto r = app.platform.loop->call([&] { return clipboard->set_text(text); });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<json, std::string> read_pasteboard(App& app) {
  auto* clipboard = app.platform.clipboard;
  if (!clipboard || !app.platform.loop) return std::unexpected(std::string("no clipboard"));
  auto r = app.platform.loop->call([&] { return clipboard->read(); });
  if (!r) return std::unexpected(r.error());
  json out = {{"kind", std::string(platform::clipboard_kind_name(r->kind))}};
  if (r->kind == platform::ClipboardContent::Kind::files) out["paths"] = r->paths;
  return out;
}

}  // namespace korvane
