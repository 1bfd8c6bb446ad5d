#pragma once
// Cost reports: ccusage's daily report of Claude Code usage, fetched on request and
// kept in the data folder so the costs view can show the last one at once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/app.h"
#include "app/env_view.h"
#include "base/environment.h"
#include "base/invocation.h"

namespace korvane {

// The last cost report (<data dir>/ccusage-daily.json) as parsed, or null.
json costs_cached(const EnvView& env = EnvView::process());

// The ccusage that the build installed from tools/ccusage's lock file, below `root`.
std::filesystem::path ccusage_under(const std::filesystem::path& root);
// The installed ccusage of this program: below the install folder (the parent of the
// program's own folder, as in Korvane/bin/korvane) when it is there, else below the
// source checkout the program was built from.
std::filesystem::path installed_ccusage();

// What a refresh runs and where it keeps the report.
struct CostsSetup {
  std::filesystem::path ccusage;
  Environment env;                                   // the child's whole environment
  std::optional<std::filesystem::path> data_folder;  // none: the report is not kept
  std::optional<std::filesystem::path> claude_dir;   // none: project folders are not named
  bool preview = false;                              // preview mode keeps no report
  std::chrono::milliseconds time_limit{120'000};
  // The price list ccusage downloads; "" or one that does not answer within
  // `price_wait`: ccusage prices with the list it ships with (--offline).
  std::string price_list;
  std::chrono::milliseconds price_wait{2'000};
};

// installed_ccusage(), this process's environment with PATH replaced by the login
// shell's, the data folder and the preview switch.
CostsSetup default_costs_setup();

// Each project folder of ccusage's report (`projects` keys, folder names under
// <claude dir>/projects) with the working folder its transcripts record, as
// {folder name: path}; folders whose transcripts name none are left out.
json project_folder_paths(const std::filesystem::path& claude_dir, const json& report);

// Runs ccusage's daily report from `days` days back (0: its whole history) and
// answers {data, fetchedAt}, data.folders naming each project's working folder
// and data.prices the prices used ("online": the downloaded list, "offline": the
// built-in one); the report is written to <data folder>/ccusage-daily.json.
CommandResult costs_refresh(App& app, std::uint32_t days, const CostsSetup& setup);
CommandResult costs_refresh(App& app, std::uint32_t days);

}  // namespace korvane
