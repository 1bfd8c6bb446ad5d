#pragma once
// The browser host: the embedded page and the bridge over loopback HTTP and a
// WebSocket, for tests in a real browser and for machines without a display.
//
// Wire protocol (fixed; the page's bridge, the tests and tools depend on it):
// - binds 127.0.0.1 only; every request must name Host 127.0.0.1:<port> or
//   localhost:<port>, so another site cannot reach it through DNS rebinding;
// - GET /… serves the embedded page (with the page's Content-Security-Policy);
//   GET /artifacts/<absolute path>?token=<token> serves an artifact file;
// - WebSocket /bridge?window=<label>; the Origin, when sent, must be this origin;
//   the first message must be {"token":"<token>"}, else the socket is closed;
// - {"id":n,"cmd":name,"args":{…}} → {"id":n,"ok":value} | {"id":n,"error":text};
//   events {"event":name,"payload":value};
// - a page logged in with the mutual login may be offered {"streamKey":key}
//   when terminal output comes; GET /bridge/stream?key=<key> then carries that
//   output and the stream's end events (see PageStream), {"streamOpen":true}
//   on the socket marking where the stream takes over, {"streamClosed":true}
//   where the socket takes back over from a stream that ended.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/page_assets.h"
#include "platform/event_loop.h"
#include "platform/events.h"
#include "platform/host/bridge_router.h"
#include "platform/host/send_backlog.h"
#include "platform/types.h"
#include "platform/web/web_desktop.h"

namespace korvane::platform {

struct WebHostOptions {
  std::uint16_t port = 0;  // 0: a free port
  std::string token;       // empty: 32 random bytes in hex
  // A kept address (port and token of an earlier run): when another program
  // holds the port now, that program may have heard the token from a page
  // reconnecting to it, so the run takes a free port and a new token instead.
  bool kept_address = false;
  const AssetTable* assets = nullptr;
  std::string content_security_policy;
  // The folder artifact requests are confined to, asked at each request.
  std::function<std::filesystem::path()> artifacts_root;
  // How long a page holding much may take none of it (see SendBacklog).
  std::chrono::milliseconds page_stall_grace = kPageStallGrace;
  // Events that end a stream of output (a terminal's end): they reach a page
  // after all the output emitted before them, whichever way it went.
  std::vector<std::string> stream_end_events;
};

// 32 random bytes as 64 lower-case hex digits.
std::string random_token();

class WebHost {
 public:
  WebHost(EventLoop& loop, WebHostOptions options);
  ~WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Binds and starts serving on a network thread of its own.
  Result<void> start();
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // http://127.0.0.1:<port>/#token=<token>
  std::string url() const;

  // Where calls from pages go (normally BridgeRouter::handle), in order; the
  // calls read in one turn of the network thread come together. `run_at_once`
  // (normally BridgeRouter::run_here) may run a call on the network thread as
  // soon as it is read, when no call read before it waits to be handed over;
  // it says whether it did. Answers given there leave with those of the other
  // calls the page sent with it.
  void set_bridge(std::function<void(std::vector<BridgeCall>&&)> bridge,
                  std::function<bool(BridgeCall&)> run_at_once = {});

  // Thread-safe, never blocks: the delivery happens on the network thread.
  Emitter& emitter();
  WebWindows& windows();
  WebMenus& menus();
  Tray& tray();
  Clipboard& clipboard();
  // The host operations a browser page sends here (menu picks; the rest the page
  // answers itself).
  HostOperations& host_operations();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::platform
