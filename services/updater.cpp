#include "services/updater.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <thread>

#include "app/events.h"
#include "services/extract.h"
#include "services/http.h"
#include "services/minisign.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kFirstCheck{20};
constexpr std::chrono::seconds kCheckEvery{21'600};
constexpr std::uint64_t kMaxManifest = 1 << 20;
constexpr std::uint64_t kMaxArchive = 1ull << 30;
constexpr const char* kStagedManifest = ".korvane-build.json";

bool numeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<unsigned long long> number(std::string_view s) {
  if (!numeric(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = s.find('.', start);
    const auto part = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Removes a folder of our own making when it goes out of scope.
struct WorkDir {
  fs::path path;
  ~WorkDir() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

Pending::Pending() = default;

std::string UpdaterConfig::default_update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  Version v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    if (!valid_identifiers(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = text.substr(dash + 1);
    if (!valid_identifiers(v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto d1 = text.find('.');
  const auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto a = number(text.substr(0, d1));
  auto b = number(text.substr(d1 + 1, d2 - d1 - 1));
  auto c = number(text.substr(d2 + 1));
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release ranks below its release; identifiers compare in turn, numbers
  // numerically and below words, a shorter list below a longer one.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  std::string_view pa = a.pre, pb = b.pre;
  while (true) {
    if (pa.empty() || pb.empty()) return pa.empty() == pb.empty() ? 0 : (pa.empty() ? -1 : 1);
    const auto ea = pa.find('.'), eb = pb.find('.');
    const auto xa = pa.substr(0, ea), xb = pb.substr(0, eb);
    pa = ea == std::string_view::npos ? std::string_view() : pa.substr(ea + 1);
    pb = eb == std::string_view::npos ? std::string_view() : pb.substr(eb + 1);
    if (numeric(xa) && numeric(xb)) {
      if (xa.size() != xb.size()) return xa.size() < xb.size() ? -1 : 1;
      if (int c = xa.compare(xb); c != 0) return c < 0 ? -1 : 1;
    } else if (numeric(xa) != numeric(xb)) {
      return numeric(xa) ? -1 : 1;
    } else if (int c = xa.compare(xb); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
}

std::expected<std::optional<Update>, std::string> fetch_update(const UpdaterConfig& config) {
  const auto current = parse_version(config.current_version);
  if (!current) return std::unexpected("the running version " + config.current_version + " cannot be compared");
  HttpOptions options;
  options.schemes = config.scheme;
  options.time_limit = std::chrono::seconds(30);
  options.max_bytes = kMaxManifest;
  options.user_agent = "Korvane/" + config.current_version;
  auto body = http_get(config.manifest_url, options);
  if (!body) return std::unexpected(body.error());
  auto manifest = parse_strict(*body);
  if (!manifest || !manifest->is_object()) return std::unexpected(std::string("the update manifest is not valid JSON"));
  const json& m = *manifest;
  if (!m.contains("version") || !m["version"].is_string()) {
    return std::unexpected(std::string("the update manifest names no version"));
  }
  const std::string offered_text = m["version"].get<std::string>();
  const auto offered = parse_version(offered_text);
  if (!offered) return std::unexpected("the update manifest's version " + offered_text + " is not a version");
  if (compare_versions(*offered, *current) <= 0) return std::optional<Update>();
  // A newer build for other systems only is nothing newer here.
  if (!m.contains("platforms") || !m["platforms"].is_object() || !m["platforms"].contains(config.platform)) {
    return std::optional<Update>();
  }
  const json& p = m["platforms"][config.platform];
  if (!p.is_object() || !p.contains("url") || !p["url"].is_string() || !p.contains("signature") ||
      !p["signature"].is_string()) {
    return std::unexpected("the update manifest's entry for " + config.platform + " lacks its url or signature");
  }
  Update update;
  update.version = offered_text;
  if (m.contains("notes") && m["notes"].is_string()) update.notes = m["notes"].get<std::string>();
  update.url = p["url"].get<std::string>();
  update.signature = p["signature"].get<std::string>();
  return std::optional<Update>(std::move(update));
}

std::expected<fs::path, std::string> stage_update(const UpdaterConfig& config, const Update& update) {
  auto key = parse_minisign_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  if (!config.install_folder) {
    return std::unexpected(
        std::string("this copy of Korvane was not installed in a folder of its own and cannot "
                    "update itself"));
  }
  const fs::path parent = config.install_folder->parent_path();
  fs::path staged = *config.install_folder;
  staged += ".new";

  // Everything happens in a folder of our own beside the install folder (the
  // same file system, so the staged build moves in by a rename).
  std::string pattern = (parent / ".Korvane.update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected("the update cannot be written beside " + config.install_folder->string() + ": " +
                           std::error_code(errno, std::generic_category()).message());
  }
  WorkDir work{pattern};
  const fs::path archive = work.path / "archive";
  const fs::path unpacked = work.path / "Korvane";

  HttpOptions options;
  options.schemes = config.scheme;
  options.time_limit = std::chrono::seconds(1800);
  options.max_bytes = kMaxArchive;
  options.user_agent = "Korvane/" + config.current_version;
  if (auto got = http_download(update.url, archive, options); !got) {
    return std::unexpected("the download failed: " + got.error());
  }
  if (auto verified = verify_minisign(archive, update.signature, *key); !verified) {
    return std::unexpected(verified.error());
  }
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec) return std::unexpected("the update could not be unpacked: " + ec.message());
  if (auto done = extract_archive(archive, unpacked); !done) return std::unexpected(done.error());

  // The signed build must be the one offered: an older signed archive under a
  // newer version's name is refused.
  auto own = read_json_file(unpacked / kStagedManifest);
  if (!own || !own->is_object() || !own->contains("version") || !(*own)["version"].is_string() ||
      (*own)["version"].get<std::string>() != update.version) {
    return std::unexpected("the unpacked build is not version " + update.version);
  }
  if (config.check_staged) {
    if (auto checked = config.check_staged(unpacked); !checked) {
      return std::unexpected("the unpacked build is incomplete: " + checked.error());
    }
  }
  fs::remove_all(staged, ec);
  if (ec) return std::unexpected("an earlier staged update cannot be removed: " + ec.message());
  fs::rename(unpacked, staged, ec);
  if (ec) return std::unexpected("the update cannot be staged: " + ec.message());
  return staged;
}

Updater::Updater(UpdaterConfig config, std::shared_ptr<Pending> pending, platform::Emitter* events,
                 std::function<void()> restart)
    : config_(std::move(config)), pending_(std::move(pending)), events_(events), restart_(std::move(restart)) {}

std::expected<void, std::string> Updater::check(bool interactive) {
  // A failure the user asked about is told to the page; a background one to nobody.
  auto failed = [&](const std::string& text) -> std::expected<void, std::string> {
    if (interactive && events_) events_->emit(events::kUpdateError, json(text));
    return std::unexpected(text);
  };
  // Setting up: a build that can accept no update does not ask.
  if (auto key = parse_minisign_key(config_.pubkey); !key) return failed(key.error());
  auto found = fetch_update(config_);
  if (!found) {
    if (!interactive) return {};
    return failed(found.error());
  }
  if (!*found) {
    if (interactive && events_) {
      const auto running = parse_version(config_.current_version);
      events_->emit(events::kUpdateNone, json(running ? running->text() : config_.current_version));
    }
    return {};
  }
  ordered_json payload;
  payload["version"] = (*found)->version;
  payload["notes"] = (*found)->notes ? ordered_json((*found)->notes.value()) : ordered_json(nullptr);
  {
    std::lock_guard lock(pending_->mutex);
    pending_->update = std::move(**found);
  }
  if (events_) events_->emit_raw(events::kUpdate, dump_compact(payload), platform::EventTarget::all());
  return {};
}

std::expected<json, std::string> Updater::update_check() {
  if (auto done = check(true); !done) return std::unexpected(done.error());
  return json(nullptr);
}

std::expected<json, std::string> Updater::update_install() {
  std::optional<Update> update;
  {
    std::lock_guard lock(pending_->mutex);
    update.swap(pending_->update);
  }
  if (!update) return std::unexpected(std::string("No update to install."));
  auto staged = stage_update(config_, *update);
  if (!staged) return std::unexpected(staged.error());
  if (restart_) restart_();
  return json(nullptr);
}

void Updater::loop_pass(const Clock& clock, std::chrono::milliseconds delay) {
  clock.sleep_for(delay);
  (void)check(false);
}

void Updater::loop(const Clock& clock) {
  loop_pass(clock, kFirstCheck);
  for (;;) loop_pass(clock, kCheckEvery);
}

}  // namespace korvane
