#pragma once
// Desktop notifications (libnotify on Linux). Callable from any thread.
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
};

}  // namespace korvane::platform
