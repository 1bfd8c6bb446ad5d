#include "platform/absent.h"

#include <atomic>

namespace korvane::platform::absent {
namespace {

template <class T = void>
Result<T> missing(const char* what) {
  return std::unexpected(std::string(what));
}

constexpr const char* kNoWindows = "this host has no windows";
constexpr const char* kNoMenus = "this host has no menus";
constexpr const char* kNoTray = "this host has no tray";
constexpr const char* kNoClipboard = "this host has no clipboard";
constexpr const char* kNoDesktop = "this host has no desktop to open it with";
constexpr const char* kNoNotifications = "this host cannot show notifications";
constexpr const char* kNoDisplays = "this host has no displays";
constexpr const char* kNoSecrets = "this host has no secret store";
constexpr const char* kNoHelper = "this host cannot install the helper";

ListenerId next_listener_id() {
  static std::atomic<ListenerId> next{1};
  return next++;
}

class NoLoop final : public EventLoop {
 public:
  void post(std::function<void()>) override {}
  bool on_loop_thread() const override { return false; }
  int run() override { return 0; }
  void quit(int) override {}
};

class NoEvents final : public Emitter {
 public:
  void emit_raw(const std::string&, std::string, EventTarget) override {}
};

class NoWatcher final : public FileWatcher {
 public:
  std::unique_ptr<Watch> watch(const std::filesystem::path&, bool, FileEventCallback, std::string* error) override {
    if (error) *error = "this host cannot watch files";
    return nullptr;
  }
};

class NoWindows final : public Windows {
 public:
  Result<void> create(const WindowOptions&) override { return missing(kNoWindows); }
  bool exists(const std::string&) override { return false; }
  std::vector<std::string> labels() override { return {}; }
  Result<void> show(const std::string&) override { return missing(kNoWindows); }
  Result<void> hide(const std::string&) override { return missing(kNoWindows); }
  Result<void> unminimize(const std::string&) override { return missing(kNoWindows); }
  Result<void> focus(const std::string&) override { return missing(kNoWindows); }
  Result<bool> is_focused(const std::string&) override { return missing<bool>(kNoWindows); }
  Result<void> close(const std::string&) override { return missing(kNoWindows); }
  Result<std::string> title(const std::string&) override { return missing<std::string>(kNoWindows); }
  Result<void> set_title(const std::string&, const std::string&) override { return missing(kNoWindows); }
  Result<WindowFrame> frame(const std::string&) override { return missing<WindowFrame>(kNoWindows); }
  Result<void> set_inner_size(const std::string&, double, double) override { return missing(kNoWindows); }
  Result<void> set_position(const std::string&, double, double) override { return missing(kNoWindows); }
  Result<void> set_maximized(const std::string&, bool) override { return missing(kNoWindows); }
  Result<void> set_fullscreen(const std::string&, bool) override { return missing(kNoWindows); }
  Result<void> set_theme(const std::string&, Theme) override { return missing(kNoWindows); }
  Result<void> navigate(const std::string&, const std::string&) override { return missing(kNoWindows); }
  Result<std::string> url(const std::string&) override { return missing<std::string>(kNoWindows); }
  void snapshot_png(const std::string&, std::function<void(Result<std::string>)> done) override {
    done(missing<std::string>(kNoWindows));
  }
  void set_badge_count(std::uint64_t) override {}
  ListenerId add_window_listener(std::function<void(WindowEvent&)>) override { return next_listener_id(); }
  ListenerId add_reopen_listener(std::function<void(bool)>) override { return next_listener_id(); }
  void remove_listener(ListenerId) override {}
};

class NoMenus final : public Menus {
 public:
  Result<void> set_menu_bar(std::vector<MenuItem>) override { return missing(kNoMenus); }
  Result<void> popup(const std::string&, std::vector<MenuItem>) override { return missing(kNoMenus); }
  ListenerId add_listener(std::function<void(const std::string&)>) override { return next_listener_id(); }
  void remove_listener(ListenerId) override {}
};

class NoTray final : public Tray {
 public:
  Result<void> create(const TrayOptions&) override { return missing(kNoTray); }
  bool exists(const std::string&) override { return false; }
  Result<void> set_title(const std::string&, const std::optional<std::string>&) override { return missing(kNoTray); }
  Result<void> set_tooltip(const std::string&, const std::optional<std::string>&) override { return missing(kNoTray); }
  Result<void> set_menu(const std::string&, std::vector<MenuItem>) override { return missing(kNoTray); }
  Result<void> set_item_text(const std::string&, std::size_t, const std::string&) override { return missing(kNoTray); }
  Result<void> set_item_checked(const std::string&, std::size_t, bool) override { return missing(kNoTray); }
};

class NoClipboard final : public Clipboard {
 public:
  Result<void> set_text(const std::string&) override { return missing(kNoClipboard); }
  Result<void> set_image(const std::string&) override { return missing(kNoClipboard); }
  Result<ClipboardContent> read() override { return missing<ClipboardContent>(kNoClipboard); }
};

class NoOpener final : public Opener {
 public:
  Result<void> open_url(const std::string&) override { return missing(kNoDesktop); }
  Result<void> open_path(const std::filesystem::path&) override { return missing(kNoDesktop); }
  Result<void> reveal(const std::filesystem::path&) override { return missing(kNoDesktop); }
  Result<void> open_terminal(const std::filesystem::path&) override { return missing(kNoDesktop); }
};

class NoNotifier final : public Notifier {
 public:
  Result<void> notify(const Notification&) override { return missing(kNoNotifications); }
};

class NoDisplays final : public Displays {
 public:
  Result<std::vector<Display>> list() override { return missing<std::vector<Display>>(kNoDisplays); }
  std::optional<bool> overview_active() override { return std::nullopt; }
};

class NoDevice final : public DeviceFacts {
 public:
  LidState lid() override { return {}; }
  ThermalState thermal() override { return {}; }
  BatteryState battery() override { return {.ac = true}; }
};

class NoNetwork final : public Network {
 public:
  std::optional<DefaultRoute> default_route() override { return std::nullopt; }
  std::vector<NetworkPort> ports() override { return {}; }
  std::vector<std::string> preferred_wifi_networks(const std::string&) override { return {}; }
  std::expected<void, WifiJoinError> join_wifi(const std::string&, const std::string&, const std::string&) override {
    return std::unexpected(WifiJoinError{WifiJoinError::Kind::other, "this host cannot join Wi-Fi networks"});
  }
};

class NoSecrets final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(const std::string&, const std::string&) override {
    return missing<std::optional<std::string>>(kNoSecrets);
  }
  Result<void> set(const std::string&, const std::string&, const std::string&) override { return missing(kNoSecrets); }
  Result<void> remove(const std::string&, const std::string&) override { return missing(kNoSecrets); }
};

class NoHelperService final : public HelperService {
 public:
  ServiceStatus status() override { return ServiceStatus::not_found; }
  Result<void> register_service() override { return missing(kNoHelper); }
  Result<void> unregister_service() override { return missing(kNoHelper); }
  Result<void> open_settings() override { return {}; }
};

// Made once and never destroyed: threads that outlive main may still call them.
template <class T>
T& forever() {
  static T* it = new T;
  return *it;
}

}  // namespace

EventLoop& loop() { return forever<NoLoop>(); }
Emitter& events() { return forever<NoEvents>(); }
FileWatcher& watcher() { return forever<NoWatcher>(); }
Windows& windows() { return forever<NoWindows>(); }
Menus& menus() { return forever<NoMenus>(); }
Tray& tray() { return forever<NoTray>(); }
Clipboard& clipboard() { return forever<NoClipboard>(); }
Opener& opener() { return forever<NoOpener>(); }
Notifier& notifier() { return forever<NoNotifier>(); }
Displays& displays() { return forever<NoDisplays>(); }
DeviceFacts& device() { return forever<NoDevice>(); }
Network& network() { return forever<NoNetwork>(); }
SecretStore& secrets() { return forever<NoSecrets>(); }
HelperService& helper_service() { return forever<NoHelperService>(); }

}  // namespace korvane::platform::absent
