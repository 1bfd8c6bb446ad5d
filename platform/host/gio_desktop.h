#pragma once
// Desktop services that need GLib/GIO and D-Bus but no display toolkit, so both
// hosts can use them: the opener (GIO default handlers, the file manager's
// org.freedesktop.FileManager1.ShowItems, x-terminal-emulator) and libnotify.
#include "platform/notifications.h"
#include "platform/opener.h"

namespace korvane::platform {

class GioOpener final : public Opener {
 public:
  // Paths are handed over as file:// URIs, never as arguments, so a name that
  // begins with "-" can never be read as an option.
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal(const std::filesystem::path& path) override;
  Result<void> open_terminal(const std::filesystem::path& folder) override;
};

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
  Result<void> notify(const Notification& notification) override;

 private:
  std::string app_name_;
};

// A path made absolute (against the working folder) and turned into a file:// URI.
std::string file_uri(const std::filesystem::path& path);

}  // namespace korvane::platform
