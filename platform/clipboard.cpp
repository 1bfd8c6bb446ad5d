#include "platform/clipboard.h"

namespace korvane::platform {

std::string_view clipboard_kind_name(ClipboardContent::Kind kind) {
  switch (kind) {
    case ClipboardContent::Kind::files:
      return "files";
    case ClipboardContent::Kind::image:
      return "image";
    case ClipboardContent::Kind::text:
      return "text";
    case ClipboardContent::Kind::empty:
      break;
  }
  return "empty";
}

}  // namespace korvane::platform
