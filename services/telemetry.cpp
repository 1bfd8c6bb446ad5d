#include "services/telemetry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/json.h"
#include "base/text.h"
#include "services/http.h"
#include "services/small_file.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::hours kPingEvery{24};

// A shell-style value of os-release: quotes removed, backslash escapes undone.
std::string unquote(std::string_view v) {
  if (v.size() < 2 || (v.front() != '"' && v.front() != '\'') || v.back() != v.front()) return std::string(v);
  const char quote = v.front();
  v = v.substr(1, v.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (quote == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

std::optional<std::string> random_id() {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::read(fd, b + got, sizeof b - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < sizeof b) return std::nullopt;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += hex[b[i] >> 4];
    id += hex[b[i] & 15];
  }
  return id;
}

}  // namespace

std::string default_ping_endpoint() { return KORVANE_PING_ENDPOINT; }

bool telemetry_enabled(const EnvView& env) {
  if (env.present("KORVANE_PREVIEW")) return false;
  if (auto dnt = env.get("DO_NOT_TRACK");
      dnt && is_valid_utf8(*dnt) && !dnt->empty() && *dnt != "0" && *dnt != "false") {
    return false;
  }
  if (auto t = env.get("KORVANE_TELEMETRY"); t && (*t == "0" || *t == "false")) return false;
  return true;
}

std::string os_version_from(std::string_view os_release) {
  std::istringstream in{std::string(os_release)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("PRETTY_NAME=")) return trim(lossy_utf8(unquote(trim(line.substr(12)))));
  }
  return {};
}

std::string os_version() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = read_small_file(path)) return os_version_from(*text);
  }
  return {};
}

std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::optional<std::string> install_id(const fs::path& data_dir) {
  const fs::path file = data_dir / "install-id";
  if (auto text = read_small_file(file); text && is_valid_utf8(*text)) {
    std::string id = trim(*text);
    if (id.size() == 36) return id;
  }
  auto id = random_id();
  if (!id) return std::nullopt;
  if (!make_private_folder(data_dir)) return std::nullopt;
  if (!write_file_atomic(file, *id, data_dir / "install-id.tmp")) return std::nullopt;
  return id;
}

std::string ping_body(const std::string& id, const std::string& version) {
  ordered_json body;
  body["arch"] = build_arch();
  body["id"] = id;
  body["os"] = "linux";
  body["osVersion"] = os_version();
  body["version"] = version;
  return dump_compact(body);
}

bool telemetry_pass(const TelemetryConfig& config, const EnvView& env) {
  if (!telemetry_enabled(env)) return false;
  const auto dir = data_dir(env);
  if (!dir) return false;
  struct stat st {};
  if (::stat((*dir / "telemetry-off").c_str(), &st) == 0) return false;
  const auto id = install_id(*dir);
  if (!id) return false;
  HttpOptions options;
  options.schemes = "https,http";
  options.time_limit = std::chrono::seconds(10);
  options.max_bytes = 1 << 16;
  options.user_agent = "Korvane/" + config.version;
  // How the request went is of no consequence: the next try is a day later.
  (void)http_post_json(config.endpoint, ping_body(*id, config.version), options);
  return true;
}

void telemetry_loop(const TelemetryConfig& config, const Clock& clock) {
  for (;;) {
    (void)telemetry_pass(config);
    clock.sleep_for(kPingEvery);
  }
}

}  // namespace korvane
