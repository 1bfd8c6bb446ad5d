#pragma once
// The desktop clipboard (GTK clipboard on Linux). Methods run on the event-loop
// thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace korvane::platform {

// What the clipboard holds, as a paste into a terminal needs to know it.
struct ClipboardContent {
  enum class Kind { files, image, text, empty };
  // files: at least one file (a text/uri-list of file: URIs) — files win over an
  // image a file manager puts beside them; image: an image and no text; text: any
  // text (also with an image); empty: none of these.
  Kind kind = Kind::empty;
  std::vector<std::string> paths;  // files only, in clipboard order
};

// "files", "image", "text", "empty".
std::string_view clipboard_kind_name(ClipboardContent::Kind kind);

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Result<void> set_text(const std::string& text) = 0;
  // An encoded picture (PNG, JPEG, GIF or TIFF bytes), offered as an image.
  virtual Result<void> set_image(const std::string& encoded) = 0;
  virtual Result<ClipboardContent> read() = 0;
  // The same without waiting on the clipboard's owner (another program); `done`
  // runs on the event loop when it has answered. The default waits.
  virtual void read_async(std::function<void(Result<ClipboardContent>)> done) { done(read()); }
};

}  // namespace korvane::platform
