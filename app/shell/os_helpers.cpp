#include "app/shell/os_helpers.h"

#include <chrono>
#include <future>
#include <memory>

namespace korvane {

std::expected<void, std::string> open_path(App& app, const std::filesystem::path& path) {
  auto r = app.platform.opener->open_path(path);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> copy_text(App& app, const std::string& text) {
  auto* clipboard = app.platform.clipboard;
  auto r = app.platform.loop->call([&] { return clipboard->set_text(text); });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<json, std::string> read_clipboard(App& app) {
  auto* clipboard = app.platform.clipboard;
  // Runs on a worker: the loop only starts the read and is never held while the
  // clipboard's owner (another program) takes its time to answer.
  auto answer = std::make_shared<std::promise<platform::Result<platform::ClipboardContent>>>();
  auto pending = answer->get_future();
  app.platform.loop->post([clipboard, answer] {
    clipboard->read_async(
        [answer](platform::Result<platform::ClipboardContent> r) { answer->set_value(std::move(r)); });
  });
  if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return std::unexpected(std::string("the clipboard did not answer"));
  }
  auto r = pending.get();
  if (!r) return std::unexpected(r.error());
  json out = {{"kind", std::string(platform::clipboard_kind_name(r->kind))}};
  if (r->kind == platform::ClipboardContent::Kind::files) out["paths"] = r->paths;
  return out;
}

}  // namespace korvane
