#pragma once
// GTK menus (the menu bar inside the main window, popups at the pointer), the
// AppIndicator tray, the GTK clipboard and the GDK monitors. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/clipboard.h"
#include "platform/displays.h"
#include "platform/menus.h"
#include "platform/tray.h"

namespace korvane::platform {

class GtkMenus final : public Menus {
 public:
  using WindowLookup = std::function<std::pair<GtkWindow*, WebKitWebView*>(const std::string&)>;

  Result<void> set_menu_bar(std::vector<MenuItem> menus) override;
  Result<void> popup(const std::string& window_label, std::vector<MenuItem> items) override;
  ListenerId add_listener(std::function<void(const std::string& id)> listener) override;
  void remove_listener(ListenerId id) override;

  void set_window_lookup(WindowLookup lookup) { lookup_ = std::move(lookup); }
  void set_quit(std::function<void()> quit) { quit_ = std::move(quit); }
  // The main window appeared: the menu bar goes on top of its page.
  void attach_main(GtkWindow* window, GtkBox* box);
  // Every pick of every menu (bar, popups, tray) comes through here.
  void picked(const std::string& id);
  // A GtkMenu of `items` whose picks reach the listeners.
  GtkWidget* build(const std::vector<MenuItem>& items, GtkAccelGroup* accel);

 private:
  GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accel);
  void standard(StandardItem which);
  void install_bar();

  std::mutex mu_;
  ListenerId next_ = 1;
  std::vector<std::pair<ListenerId, std::function<void(const std::string&)>>> listeners_;
  std::vector<MenuItem> bar_items_;
  bool have_bar_ = false;
  GtkWindow* main_ = nullptr;
  GtkBox* main_box_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkAccelGroup* accel_ = nullptr;
  WindowLookup lookup_;
  std::function<void()> quit_;
};

class GtkTray final : public Tray {
 public:
  explicit GtkTray(GtkMenus& menus) : menus_(menus) {}
  Result<void> create(const TrayOptions& options) override;
  bool exists(const std::string& id) override;
  Result<void> set_title(const std::string& id, const std::optional<std::string>& title) override;
  Result<void> set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) override;
  Result<void> set_menu(const std::string& id, std::vector<MenuItem> menu) override;
  Result<void> set_item_text(const std::string& id, std::size_t index, const std::string& text) override;
  Result<void> set_item_checked(const std::string& id, std::size_t index, bool checked) override;

 private:
  struct Item {
    void* indicator = nullptr;  // AppIndicator*
    GtkWidget* menu = nullptr;
    std::vector<GtkWidget*> rows;
  };
  Result<Item*> find(const std::string& id);
  void install_menu(Item& item, const std::vector<MenuItem>& menu);
  GtkMenus& menus_;
  std::map<std::string, Item> items_;
};

class GtkClipboardImpl final : public Clipboard {
 public:
  Result<void> set_text(const std::string& text) override;
  Result<void> set_image(const std::string& encoded) override;
  Result<ClipboardContent> read() override;
  void read_async(std::function<void(Result<ClipboardContent>)> done) override;
};

class GdkDisplays final : public Displays {
 public:
  // Starts watching GNOME Shell's OverviewActive property in the background.
  GdkDisplays();
  Result<std::vector<Display>> list() override;
  // The last value the shell announced, read without waiting; none without a shell.
  std::optional<bool> overview_active() override;

 private:
  struct ShellWatch;
  std::shared_ptr<ShellWatch> shell_;
};

}  // namespace korvane::platform
