#pragma once
// Desktop services that need GLib/GIO and D-Bus but no display toolkit, so both
// hosts can use them: the opener (GIO default handlers, the file manager's
// org.freedesktop.FileManager1.ShowItems, x-terminal-emulator) and libnotify.
#include "platform/notifications.h"
#include "platform/opener.h"

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace korvane::platform {

class GioOpener final : public Opener {
 public:
  // Paths are handed over as file:// URIs, never as arguments, so a name that
  // begins with "-" can never be read as an option.
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal(const std::filesystem::path& path) override;
  Result<void> open_terminal(const std::filesystem::path& folder) override;
  // Asynchronous D-Bus and launching on a thread of their own (gio_async.cpp).
  void open_url_async(const std::string& url, std::function<void(Result<void>)> done) override;
  void reveal_async(const std::filesystem::path& path, std::function<void(Result<void>)> done) override;
};

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
  Result<void> notify(const Notification& notification) override;
  // The Notify call on the session bus, answered asynchronously (gio_async.cpp).
  void notify_async(const Notification& notification, std::function<void(Result<void>)> done) override;

 private:
  std::string app_name_;
};

// A launch context whose programs get the child environment's locale default
// (base/environment.h); the caller unrefs it.
GAppLaunchContext* child_launch_context();

// A path made absolute (against the working folder) and turned into a file:// URI.
std::string file_uri(const std::filesystem::path& path);

}  // namespace korvane::platform
