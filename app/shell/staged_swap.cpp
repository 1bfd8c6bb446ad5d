#include "app/shell/staged_swap.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/atomic_write.h"
#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"

extern char** environ;

namespace korvane {

namespace fs = std::filesystem;

namespace {

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace

std::optional<fs::path> install_folder_of(const fs::path& exe) {
  const fs::path bin = exe.parent_path();
  if (bin.filename() != "bin") return std::nullopt;
  const fs::path install = bin.parent_path();
  if (install.filename() != "Korvane") return std::nullopt;
  return install;
}

std::expected<void, std::string> verify_staged_build(const fs::path& staged) {
  auto manifest = read_json_file(staged / kStagedManifest);
  if (!manifest || !manifest->is_object() || !manifest->contains("files") || !(*manifest)["files"].is_object()) {
    return std::unexpected(std::string("the staged build has no readable manifest"));
  }
  const auto& files = (*manifest)["files"];
  if (!files.contains("bin/korvane")) return std::unexpected(std::string("the manifest does not list bin/korvane"));
  std::error_code ec;
  const fs::path root = fs::canonical(staged, ec);
  if (ec) return std::unexpected("the staged build cannot be read: " + ec.message());
  for (const auto& [rel, digest] : files.items()) {
    if (!digest.is_string() || rel.empty() || rel.front() == '/' || rel.find("..") != std::string::npos) {
      return std::unexpected("bad manifest entry " + rel);
    }
    const fs::path file = root / rel;
    // Only a regular file, opened without following a link or waiting on a FIFO.
    auto fd = open_regular(file, /*follow_links=*/false);
    struct stat st {};
    if (!fd || ::fstat(fd->get(), &st) != 0) return std::unexpected("missing file " + rel);
    std::string bytes;
    if (read_to_end(fd->get(), bytes) != 0) return std::unexpected("missing file " + rel);
    if (sha256_hex(bytes) != digest.get<std::string>()) return std::unexpected("checksum mismatch for " + rel);
    if (rel == "bin/korvane" && !(st.st_mode & S_IXUSR))
      return std::unexpected(std::string("bin/korvane is not executable"));
  }
  return {};
}

const char* swap_script() {
  return R"sh(
app=$1; staged=$2; pid=$3; tries=${4:-600}
log() { printf '%s %s\n' "$(date '+%F %T')" "$*"; }
i=0
while kill -0 "$pid" 2>/dev/null; do
  i=$((i + 1))
  if [ "$i" -ge "$tries" ]; then log "Korvane is still running; not swapping"; exit 1; fi
  sleep 0.1
done
if ! mkdir "$staged.lock" 2>/dev/null; then log "another swapper has it"; exit 0; fi
trap 'rmdir "$staged.lock"' EXIT
if [ ! -d "$staged" ]; then log "nothing staged"; exit 0; fi
log "swapping in the staged build (app quit)"
old="$app.old"
rm -rf -- "$old"
if ! mv -- "$app" "$old"; then log "could not move the old build aside; nothing changed"; exit 1; fi
if ! mv -- "$staged" "$app"; then
  log "could not move the staged build in; rolling back"
  mv -- "$old" "$app" || log "rollback failed: the old build is in $old"
  exit 1
fi
rm -rf -- "$old"
env -i HOME="${HOME:-}" USER="${USER:-}" LOGNAME="${LOGNAME:-}" PATH=/usr/bin:/bin:/usr/sbin:/sbin \
  DISPLAY="${DISPLAY:-}" WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" \
  DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" XAUTHORITY="${XAUTHORITY:-}" \
  "$app/bin/korvane" </dev/null >/dev/null 2>&1 &
)sh";
}

namespace {

void log_line(const std::optional<fs::path>& log_dir, const std::string& message) {
  if (!log_dir) return;
  (void)make_private_folder(*log_dir);
  UniqueFd out(::open((*log_dir / "install.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (out)
    (void)write_all(out.get(), format_local_time(system_clock().wall_ms(), "%Y-%m-%d %H:%M:%S") + " " + message + "\n");
}

}  // namespace

void start_staged_swap(const fs::path& exe, const std::optional<fs::path>& log_dir) {
  auto install = install_folder_of(exe);
  if (!install) return;
  fs::path staged = *install;
  staged += ".new";
  struct stat st {};
  if (::stat(staged.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (auto ok = verify_staged_build(staged); !ok) {
      log_line(log_dir, "not swapping: " + ok.error());
      return;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (log_dir) {
    (void)make_private_folder(*log_dir);
    const auto log = (*log_dir / "install.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: the script outlives this process.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const std::string pid = std::to_string(::getpid());
  std::vector<std::string> args = {"/bin/sh", "-c", swap_script(), "swap", install->string(), staged.string(), pid};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  posix_spawn(&child, "/bin/sh", &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace korvane
