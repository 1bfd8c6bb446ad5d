#include "transcripts/costs.h"

#include <unistd.h>

#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/folders.h"
#include "app/locate_claude.h"
#include "app/session_files.h"
#include "base/atomic_write.h"
#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/process.h"
#include "base/text.h"
#include "services/http.h"

namespace korvane {
namespace {

constexpr const char* kReportFile = "ccusage-daily.json";
// Claude Code writes the working folder on a transcript's first lines: a few files'
// heads are enough to name a project folder.
constexpr int kCwdFilesTried = 4;
// Where the pinned ccusage downloads its prices from. Without a network that
// download can hold a refresh for many seconds before ccusage falls back to the
// prices it ships with, so a refresh asks the address first and, when it does
// not answer quickly, lets ccusage use its own prices at once.
constexpr const char* kPriceList =
    "https://raw.githubusercontent.com/BerriAI/litellm/main/model_prices_and_context_window.json";

// The last line of `text` that is not blank, trimmed; none when every line is blank.
std::optional<std::string> last_text_line(std::string_view text) {
  std::size_t end = text.size();
  while (true) {
    const std::size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    std::string line = trim(text.substr(start, end - start));
    if (!line.empty()) return line;
    if (nl == std::string_view::npos) return std::nullopt;
    end = nl;
  }
}

std::filesystem::path own_program() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

void keep_report(const std::filesystem::path& folder, const std::string& bytes) {
  if (!make_private_folder(folder)) return;
  const std::filesystem::path target = folder / kReportFile;
  // Two refreshes may finish together; each replaces the file whole.
  std::lock_guard lock(path_mutex(target));
  (void)write_file_atomic(target, bytes);
}

bool price_list_answers(const CostsSetup& setup) {
  if (setup.price_list.empty()) return false;
  HttpOptions options;
  options.schemes = "https,http";  // only asked whether it answers: nothing is sent or kept
  options.time_limit = setup.price_wait;
  return http_head(setup.price_list, options).has_value();
}

}  // namespace

json project_folder_paths(const std::filesystem::path& claude_dir, const json& report) {
  json out = json::object();
  const auto projects = report.is_object() ? report.find("projects") : report.end();
  if (!report.is_object() || projects == report.end() || !projects->is_object()) return out;
  for (const auto& [name, _] : projects->items()) {
    // ccusage names each project by its folder under <claude dir>/projects.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
    std::error_code ec;
    int tried = 0;
    for (std::filesystem::directory_iterator it(claude_dir / "projects" / name, ec), end;
         !ec && it != end && tried < kCwdFilesTried; it.increment(ec)) {
      if (it->path().extension() != ".jsonl") continue;
      ++tried;
      if (auto cwd = transcript_cwd(it->path())) {
        out[name] = *cwd;
        break;
      }
    }
  }
  return out;
}

json costs_cached(const EnvView& env) {
  auto data = data_dir(env);
  if (!data) return nullptr;
  return read_json_file(*data / kReportFile).value_or(json());
}

std::filesystem::path ccusage_under(const std::filesystem::path& root) {
  return root / "tools" / "ccusage" / "node_modules" / ".bin" / "ccusage";
}

std::filesystem::path installed_ccusage() {
  std::vector<std::filesystem::path> candidates;
  if (const auto exe = own_program(); !exe.empty()) {
    candidates.push_back(ccusage_under(exe.parent_path().parent_path()));
  }
#ifdef KORVANE_BUILD_SOURCE_DIR
  candidates.push_back(ccusage_under(KORVANE_BUILD_SOURCE_DIR));
#endif
  for (const auto& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return candidates.empty() ? ccusage_under(".") : candidates.front();
}

CostsSetup default_costs_setup() {
  CostsSetup setup;
  setup.ccusage = installed_ccusage();
  setup.env = Environment::current();
  setup.env.set("PATH", login_shell_path());  // ccusage's launcher needs `node` from it
  setup.data_folder = data_dir();
  setup.claude_dir = claude_dir();
  setup.preview = is_preview();
  setup.price_list = kPriceList;
  return setup;
}

CommandResult costs_refresh(App& app, std::uint32_t days, const CostsSetup& setup) {
  // A Claude folder without projects/ has never held a session: no usage yet.
  // ccusage refuses such a folder as an error, which would read as a failure.
  if (std::error_code ec; setup.claude_dir && !std::filesystem::is_directory(*setup.claude_dir / "projects", ec)) {
    json report = json::object();
    report["data"] = {
        {"daily", json::array()}, {"totals", {{"totalCost", 0}, {"totalTokens", 0}}}, {"folders", json::object()}};
    report["fetchedAt"] = app.clock->wall_ms();
    return report;
  }
  ProcessSpec proc;
  proc.program = setup.ccusage.string();
  proc.args = {"claude", "daily", "--json", "--instances"};
  if (days != 0) {
    proc.args.push_back("--since");
    proc.args.push_back(local_date_days_back(app.clock->wall_ms(), static_cast<int>(days)));
  }
  proc.env = setup.env;
  proc.time_limit = setup.time_limit;

  bool online = false;
  auto fetch = [&] {
    online = price_list_answers(setup);
    if (!online) proc.args.push_back("--offline");
    return run_process(proc);
  };
  std::expected<ProcessResult, std::string> run;
  try {
    run = app.runtime ? app.runtime->spawn_blocking(fetch).get() : fetch();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!run) return std::unexpected("could not run ccusage: " + run.error());
  if (run->timed_out) {
    return std::unexpected("ccusage did not finish within " + std::to_string(setup.time_limit.count() / 1000) + " s");
  }
  if (!run->success()) {
    return std::unexpected(last_text_line(lossy_utf8(run->err)).value_or("ccusage failed"));
  }
  auto data = parse_strict(run->out);
  if (!data) return std::unexpected("ccusage returned no JSON: " + data.error());

  if (data->is_object() && setup.claude_dir) (*data)["folders"] = project_folder_paths(*setup.claude_dir, *data);
  if (data->is_object()) (*data)["prices"] = online ? "online" : "offline";
  json report = json::object();
  report["data"] = std::move(*data);
  report["fetchedAt"] = app.clock->wall_ms();
  if (setup.data_folder && !setup.preview) keep_report(*setup.data_folder, dump_compact(report));
  return report;
}

CommandResult costs_refresh(App& app, std::uint32_t days) { return costs_refresh(app, days, default_costs_setup()); }

}  // namespace korvane
