// The application shell's commands: the page's start-up facts, its own records,
// menus, and handing things to the desktop.
#include "app/command.h"
#include "app/locate_claude.h"
#include "app/shell/app_menu.h"
#include "app/shell/dev_env.h"
#include "app/shell/open_links.h"
#include "app/shell/os_helpers.h"
#include "app/shell/page_menu.h"
#include "app/shell/page_state.h"
#include "app/shell/shell_services.h"

namespace korvane {
namespace {

Body load_state(const char* file) {
  return [file](CommandCall&) -> CommandResult { return load_page_state(file); };
}

Body save_state(const char* file, std::string_view key) {
  return [file, key](CommandCall& call) { return done(save_page_state(file, call.json(key))); };
}

}  // namespace

void declare_app_commands(CommandList& list) {
  using namespace shape;
  list.add({
      .name = "dev_env",
      .result = named("DevEnv"),
      .body = [](CommandCall&) -> CommandResult { return dev_env(); },
      .any_thread = true,
  });
  list.add({
      .name = "frontend_log",
      .args = {{"level", ArgType::kText}, {"message", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) -> CommandResult {
        frontend_log(call.text("level"), call.text("message"));
        return nullptr;
      },
  });
  list.add({
      .name = "claude_available",
      .result = boolean(),
      .body = [](CommandCall&) -> CommandResult { return find_claude().has_value(); },
  });
  list.add({
      .name = "copy_text",
      .args = {{"text", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) -> CommandResult {
        return done(call.app().platform.clipboard->set_text(call.text("text")));
      },
  });
  list.add({
      .name = "clipboard_read",
      .run = Run::kAsync,
      .result = named("Clipboard"),
      .body = [](CommandCall& call) -> CommandResult { return read_clipboard(call.app()); },
  });
  list.add({
      .name = "reveal_path",
      .args = {{"path", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) -> CommandResult {
        // Answered once the file manager has: the loop never waits on it.
        reveal_path(call.app(), call.text("path"),
                    [answer = call.answer_later()](std::expected<void, std::string> r) { answer(done(std::move(r))); });
        return nullptr;
      },
  });
  list.add({
      .name = "open_in_terminal",
      .args = {{"cwd", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) { return done(open_in_terminal(call.app(), call.text("cwd"))); },
  });
  list.add({
      .name = "browser_open",
      .args = {{"url", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) { return done(browser_open(call.app(), call.text("url"))); },
  });
  list.add({
      .name = "open_issue",
      .args = {{"kind", ArgType::kText}},
      .result = null(),
      .body =
          [](CommandCall& call) { return done(open_issue(call.app(), default_shell_services(), call.text("kind"))); },
  });
  list.add({
      .name = "open_vscode_plugin_install",
      .result = null(),
      .body = [](CommandCall& call) { return done(open_vscode_plugin_install(call.app())); },
  });
  list.add({
      .name = "popup_menu",
      .args = {{"items", ArgType::kMenuSpecList}},
      .result = null(),
      .body = [](CommandCall& call) { return done(popup_menu(call.app(), call.window(), call.menu_specs("items"))); },
  });
  // The Help menu's usage switch, for the browser host's page (it has no menu bar).
  list.add({.name = "usage_sharing", .result = boolean(), .body = [](CommandCall&) -> CommandResult {
              return usage_sharing_on();
            }});
  list.add({
      .name = "usage_sharing_toggle",
      .result = boolean(),
      .body = [](CommandCall&) -> CommandResult { return toggle_usage_sharing(); },
  });
  list.add({
      .name = "debug_menu_event",
      .args = {{"id", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) { return done(debug_menu_event(call.app(), call.text("id"))); },
  });
  list.add({.name = "ui_state_load", .result = any(), .body = load_state(kUiStateFile)});
  list.add({
      .name = "ui_state_save",
      .args = {{"state", ArgType::kJson}},
      .result = null(),
      .body = save_state(kUiStateFile, "state"),
  });
  list.add({.name = "order_load", .result = any(), .body = load_state(kSidebarOrderFile)});
  list.add({
      .name = "order_save",
      .args = {{"order", ArgType::kJson}},
      .result = null(),
      .body = save_state(kSidebarOrderFile, "order"),
  });
}

}  // namespace korvane
