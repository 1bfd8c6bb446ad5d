#pragma once
// The desktop host's shared state, for its parts: the windows
// (gtk_windows.cpp), the event emitter (gtk_emitter.cpp), the host operations
// (gtk_host_operations.cpp), the schemes and downloads of the web context
// (gtk_web_context.cpp) and the page bridge (gtk_page_bridge.cpp).
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <thread>

#include <webkit2/webkit2.h>

#include "base/confined_files.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/gtk_menus.h"
#include "platform/host/send_backlog.h"
#include "platform/host/stream_pace.h"

namespace korvane::platform {

// G_CALLBACK for a lambda turned into a function pointer (the macro cannot take
// the commas inside a lambda).
template <class F>
GCallback to_cb(F* f) {
  return reinterpret_cast<GCallback>(f);
}

inline constexpr const char* kPageScheme = "korvane";
inline constexpr const char* kArtifactScheme = "korvane-artifact";
inline constexpr const char* kPageOrigin = "korvane://app/";

// The page's entry for our own page; otherwise the address as given (remote).
inline std::string page_url(const WindowOptions& o) {
  if (!o.app_page) return o.url;
  std::string path = o.url;
  while (path.starts_with('/')) path.erase(0, 1);
  return kPageOrigin + path;
}

inline bool is_our_page(const char* uri) { return uri && std::string_view(uri).starts_with(kPageOrigin); }

// --- the event loop ----------------------------------------------------------

class GtkLoop final : public EventLoop {
 public:
  explicit GtkLoop(GApplication* app) : app_(app), owner_(std::this_thread::get_id()) {}

  void post(std::function<void()> fn) override {
    auto* boxed = new std::function<void()>(std::move(fn));
    // Default-priority idle sources run in the order they were added.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* f = static_cast<std::function<void()>*>(p);
          try {
            (*f)();
          } catch (const std::exception& e) {
            std::fprintf(stderr, "event loop: a task failed: %s\n", e.what());
          }
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  bool on_loop_thread() const override { return std::this_thread::get_id() == owner_; }
  int run() override {
    owner_ = std::this_thread::get_id();
    g_application_hold(app_);  // quit only when asked, not when the last window hides
    g_application_run(app_, 0, nullptr);
    return code_.load();
  }
  void quit(int exit_code) override {
    code_.store(exit_code);
    post([app = app_] { g_application_quit(app); });
  }

 private:
  GApplication* app_;
  std::thread::id owner_;
  std::atomic<int> code_{0};
};

// --- windows -----------------------------------------------------------------

// --- windows -----------------------------------------------------------------

// The page a window shows now: what it has been sent and not yet taken, and the
// flag its calls carry. A new page load starts a new link and marks the old gone.
struct PageLink {
  explicit PageLink(std::chrono::milliseconds grace) : backlog(grace) {}
  SendBacklog backlog;  // main thread
  // The sizes of the events handed to the page and not yet run, oldest first:
  // the page runs them in order, the first one now.
  std::deque<std::size_t> handed;  // main thread
  std::shared_ptr<CallerPage> page = std::make_shared<CallerPage>();
};

struct GtkWin {
  std::string label;
  std::shared_ptr<PageLink> link;
  WindowOptions options;
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;
  WebKitWebView* view = nullptr;
  bool bridge = false;
  bool focused = false;
};

struct GtkHost::Impl final : Windows, Emitter, HostOperations {
  GtkHostOptions options;
  GtkApplication* app = nullptr;
  std::unique_ptr<GtkLoop> loop;
  WebKitWebContext* app_context = nullptr;
  std::map<std::string, std::unique_ptr<GtkWin>> wins;
  std::function<void(BridgeCall&&)> bridge;
  ListenerId next_listener = 1;
  std::vector<std::pair<ListenerId, std::function<void(WindowEvent&)>>> window_listeners;
  std::vector<std::pair<ListenerId, std::function<void(bool)>>> reopen_listeners;
  bool activated_once = false;
  std::unique_ptr<GtkMenus> menus;
  std::unique_ptr<GtkTray> tray;
  std::unique_ptr<GtkClipboardImpl> clipboard;
  std::unique_ptr<GdkDisplays> displays;

  // --- set-up ---
  void init_context();
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_artifact_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  // The artifacts folder, opened once (again only when its configured path changes).
  std::optional<ConfinedFolder> artifacts;
  std::filesystem::path artifacts_path;
  Result<ConfinedFile> open_artifact(std::string_view requested);
  GtkWin* win_of_view(WebKitWebView* view);

  // --- Windows ---
  Result<void> create(const WindowOptions& o) override;
  bool exists(const std::string& label) override { return wins.contains(label); }
  std::vector<std::string> labels() override;
  Result<GtkWin*> find(const std::string& label);
  template <class F>
  Result<void> act(const std::string& label, F f) {
    auto w = find(label);
    if (!w) return std::unexpected(w.error());
    f(*w);
    return {};
  }
  Result<void> show(const std::string& l) override;
  Result<void> hide(const std::string& l) override;
  Result<void> unminimize(const std::string& l) override;
  Result<void> focus(const std::string& l) override;
  Result<bool> is_focused(const std::string& l) override;
  Result<void> close(const std::string& l) override;
  Result<std::string> title(const std::string& l) override;
  Result<void> set_title(const std::string& l, const std::string& t) override;
  Result<WindowFrame> frame(const std::string& l) override;
  Result<void> set_inner_size(const std::string& l, double width, double height) override;
  Result<void> set_position(const std::string& l, double x, double y) override;
  Result<void> set_maximized(const std::string& l, bool m) override;
  Result<void> set_fullscreen(const std::string& l, bool f) override;
  Result<void> set_theme(const std::string& l, Theme theme) override;
  Result<void> navigate(const std::string& l, const std::string& url) override;
  Result<std::string> url(const std::string& l) override;
  void snapshot_png(const std::string& l, std::function<void(Result<std::string>)> done) override;
  void set_badge_count(std::uint64_t count) override;
  ListenerId add_window_listener(std::function<void(WindowEvent&)> l) override;
  ListenerId add_reopen_listener(std::function<void(bool)> l) override;
  void remove_listener(ListenerId id) override;
  void fire(WindowEvent& e);
  void reopen();

  // --- Emitter (any thread) ---
  void emit_raw(const std::string& name, std::string payload_json, EventTarget target) override;
  std::size_t backlog() const override { return in_flight.load() + slowest.load(); }
  // One page per label here: each window's own queue sets the pace of what it
  // shows; output for every window waits for the slowest.
  std::size_t stream_backlog(const EventTarget& target) const override;

  // Main thread. WebKit queues the calls of a page that does not run them; one
  // that has stopped running them (see SendBacklog) when more comes is started
  // afresh. A large event it is still running costs it nothing.
  void deliver(GtkWin& w, const std::string& name, const std::string& payload, std::size_t size);
  // A new page in the window: calls of the old one are dropped before they run,
  // and what it was sent no longer counts.
  void renew_link(GtkWin& w);
  void restart_page(GtkWin& w);
  void queues_changed();
  // Bytes of events posted to main and not yet handed to a web view, and the most
  // a page has been handed and not yet run.
  std::atomic<std::size_t> in_flight{0};
  std::atomic<std::size_t> slowest{0};
  StreamPace pace;
  StreamPace::Count pace_count;  // filled afresh by queues_changed()

  // --- HostOperations (main thread) ---
  void call(const std::string& op, const std::string& label, const json& args, BridgeReply reply) override;
};

// What a window's signal handlers are given: the host and the window.
struct MessageCtx {
  GtkHost::Impl* host;
  GtkWin* win;
};

// The page bridge: a call the page posts to the script message handler.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

}  // namespace korvane::platform
