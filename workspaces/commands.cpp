// Page commands owned here: folder and repository queries, workspace scripts and changes.
#include "app/app.h"
#include "app/command.h"
#include "workspaces/bodies.h"
#include "workspaces/changes.h"
#include "workspaces/folder_browse.h"
#include "workspaces/folder_queries.h"
#include "workspaces/scripts.h"

namespace korvane {

void declare_workspaces_commands(CommandList& list) {
  using namespace shape;
  list.add({
      .name = "workspace_archive",
      .run = Run::kBlocking,
      .args = {{"cwd", ArgType::kText}},
      .result = text(),
      .body = [](CommandCall& call) -> CommandResult {
        return workspace_archive_answer(call.app().platform.events, call.text("cwd"));
      },
  });
  list.add({
      .name = "workspace_info",
      .args = {{"cwd", ArgType::kText}},
      .result = named("WorkspaceInfo"),
      .body = [](CommandCall& call) -> CommandResult {
        auto info = workspace_info(call.text("cwd"));
        if (!info) return std::unexpected(info.error());
        return std::move(*info);
      },
  });
  list.add({
      .name = "workspace_scripts_save",
      .args = {{"cwd", ArgType::kText},
               {"setup", ArgType::kOptText},
               {"run", ArgType::kOptText},
               {"archive", ArgType::kOptText}},
      .result = null(),
      .body =
          [](CommandCall& call) {
            return done(workspace_scripts_save(call.text("cwd"), call.opt_text("setup"), call.opt_text("run"),
                                               call.opt_text("archive")));
          },
  });
  list.add({
      .name = "workspace_setup",
      .run = Run::kBlocking,
      .args = {{"cwd", ArgType::kText}},
      .result = null(),
      .body = [](CommandCall& call) -> CommandResult {
        return workspace_setup_answer(call.app().platform.events, call.text("cwd"));
      },
  });
  list.add({
      .name = "git_root",
      .args = {{"cwd", ArgType::kText}},
      .result = nullable(text()),
      .body = [](CommandCall& call) -> CommandResult { return git_root(call.text("cwd")); },
  });
  list.add({
      .name = "folder_trusted",
      .args = {{"cwd", ArgType::kText}},
      .result = nullable(boolean()),
      .body = [](CommandCall& call) -> CommandResult { return folder_trusted(call.text("cwd")); },
  });
  list.add({
      .name = "folder_list",
      .args = {{"path", ArgType::kText}},
      .result = named("FolderListing"),
      .body = [](CommandCall& call) -> CommandResult {
        auto listing = folder_list(call.text("path"));
        if (!listing) return std::unexpected(listing.error());
        return std::move(*listing);
      },
  });
  list.add({
      .name = "log_text",
      .args = {{"path", ArgType::kText}},
      .result = text(),
      .body = [](CommandCall& call) -> CommandResult {
        auto text = log_text(call.text("path"), log_roots());
        if (!text) return std::unexpected(text.error());
        return json(std::move(*text));
      },
  });
  list.add({
      .name = "agent_changes",
      .run = Run::kBlocking,
      .args = {{"cwd", ArgType::kText}},
      .result = named("Changes"),
      .body = [](CommandCall& call) -> CommandResult { return agent_changes(call.text("cwd")); },
  });
  list.add({
      .name = "fetch_favicon",
      .run = Run::kBlocking,
      .args = {{"url", ArgType::kText}},
      .result = text(),
      .body = [](CommandCall& call) -> CommandResult {
        // A page that has gone no longer waits for its icon: the fetches stop.
        return fetch_favicon_answer(call.text("url"), [page = call.page()] { return page && page->gone(); });
      },
  });
}

}  // namespace korvane
