#pragma once
// Desktop notifications (libnotify on Linux). Callable from any thread.
#include <functional>
#include <string>

#include "platform/types.h"

namespace korvane::platform {

struct Notification {
  std::string title;
  std::string body;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Result<void> notify(const Notification& notification) = 0;
  // Answers through `done` (on any thread) once shown, so the caller never waits
  // on the notification service. The default waits.
  virtual void notify_async(const Notification& notification, std::function<void(Result<void>)> done) {
    done(notify(notification));
  }
};

}  // namespace korvane::platform
