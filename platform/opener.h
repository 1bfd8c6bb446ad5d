#pragma once
// Handing things to the desktop: the default handler of a URL or file (GIO), the
// file manager (org.freedesktop.FileManager1.ShowItems), a terminal
// (x-terminal-emulator). A failure is reported as such, never as success: a
// missing file, no handler or a program that could not start gives the error
// text. Callable from any thread; may block briefly.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/types.h"

namespace korvane::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open_url(const std::string& url) = 0;
  // Opens the file or folder with its default application.
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  // Shows the item selected in its folder.
  virtual Result<void> reveal(const std::filesystem::path& path) = 0;
  // Opens a terminal window in `folder`.
  virtual Result<void> open_terminal(const std::filesystem::path& folder) = 0;

  // The same, answering through `done` (on any thread) when the desktop has
  // answered, so an event loop never waits on another process. The defaults wait.
  virtual void open_url_async(const std::string& url, std::function<void(Result<void>)> done) { done(open_url(url)); }
  virtual void reveal_async(const std::filesystem::path& path, std::function<void(Result<void>)> done) {
    done(reveal(path));
  }
  // Opens a file the caller has opened and checked, with the default
  // application for its content: `head` holds its first bytes, read by the
  // caller, so that the path is never opened again here to guess its type (a
  // FIFO swapped in would hold the caller for ever).
  virtual void open_file_async(const std::filesystem::path& path, std::string head,
                               std::function<void(Result<void>)> done) {
    (void)head;
    done(open_path(path));
  }
};

}  // namespace korvane::platform
