#include "transcripts/retention.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/os_error.h"
#include "base/text.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "\"cleanupPeriodDays\"";

// A file's whole content, or none when it does not exist; the error is the
// sentence to answer.
std::expected<std::optional<std::string>, std::string> read_settings(const fs::path& path, mode_t* mode) {
  auto text = read_regular_file_if_any(path);
  struct stat st {};
  if (text && *text && mode != nullptr && ::stat(path.c_str(), &st) == 0) *mode = st.st_mode & 07777;
  return text;
}

}  // namespace

std::uint64_t retention_get(const EnvView& env) {
  auto settings = read_json_file(claude_dir(env) / "settings.json");
  if (!settings || !settings->is_object()) return kDefaultRetentionDays;
  auto days = settings->find("cleanupPeriodDays");
  if (days == settings->end() || !days->is_number_integer()) return kDefaultRetentionDays;
  if (days->is_number_unsigned()) return days->get<std::uint64_t>();
  const auto signed_days = days->get<std::int64_t>();
  return signed_days >= 0 ? static_cast<std::uint64_t>(signed_days) : kDefaultRetentionDays;
}

std::expected<std::string, std::string> retention_text(const std::string& text, std::uint64_t days,
                                                       const std::string& shown_path) {
  const std::string digits = std::to_string(days);
  const std::string fresh = std::string("{\n  ") + kKey + ": " + digits + "\n}\n";
  json expected;
  std::string out;
  if (trim(text).empty()) {
    out = fresh;
    expected = json{{"cleanupPeriodDays", days}};
  } else {
    auto parsed = parse_strict(text);
    if (!parsed) return std::unexpected(shown_path + " is not valid JSON, leaving it untouched: " + parsed.error());
    if (!parsed->is_object()) return std::unexpected(shown_path + " is not a JSON object, leaving it untouched");
    expected = *parsed;
    expected["cleanupPeriodDays"] = days;
    if (parsed->empty()) {
      out = fresh;
    } else if (parsed->contains("cleanupPeriodDays")) {
      const std::size_t at = text.find(kKey);
      if (at == std::string::npos) return std::unexpected(std::string("cleanupPeriodDays not found in the text"));
      const std::size_t colon = text.find(':', at);
      if (colon == std::string::npos) return std::unexpected(std::string("cleanupPeriodDays has no value"));
      std::size_t start = colon + 1;
      while (start < text.size()) {
        std::size_t next = start;
        if (!is_white_space(next_char(text, next))) break;
        start = next;
      }
      std::size_t end = start;
      while (end < text.size() && std::string_view("0123456789+-.Ee").find(text[end]) != std::string_view::npos) ++end;
      out = text.substr(0, start) + digits + text.substr(end);
    } else {
      const std::size_t brace = text.find('{');
      if (brace == std::string::npos) return std::unexpected(std::string("no object in the file"));
      std::size_t i = brace + 1;
      while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
      std::size_t j = i;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      std::string indent = text.substr(i, j - i);
      if (indent.empty() || i >= text.size()) indent = "  ";
      out = text.substr(0, brace + 1) + "\n" + indent + kKey + ": " + digits + "," + text.substr(brace + 1);
    }
  }
  auto check = parse_strict(out);
  if (!check || *check != expected) {
    return std::unexpected("Could not change " + shown_path + " safely, leaving it untouched");
  }
  return out;
}

std::expected<std::uint64_t, std::string> retention_set(std::uint64_t days, const EnvView& env,
                                                        const std::function<void()>& before_switch) {
  if (env.present("KORVANE_PREVIEW")) return std::unexpected(std::string("Not available in a preview."));
  const fs::path path = claude_dir(env) / "settings.json";
  const std::string shown = path.string();
  const std::string unsafe = "Could not change " + shown + " safely, leaving it untouched";
  if (days == 0) return std::unexpected(std::string("Retention must be at least one day."));

  // A settings file that is a symbolic link (a dotfiles checkout, say) stays a
  // link: the file it names is the one replaced.
  fs::path real = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    const auto resolved = real_path(path);
    if (!resolved) return std::unexpected(unsafe);
    real = *resolved;
  }

  mode_t mode = 0644;
  auto before = read_settings(real, &mode);
  if (!before) return std::unexpected(before.error());
  const std::string text = before->value_or("");
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));

  auto edited = retention_text(text, days, shown);
  if (!edited) return std::unexpected(edited.error());

  if (real.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(real.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
  }
  fs::path temp = real;
  temp.replace_extension("json.korvane-tmp");
  auto staged = StagedFile::write(real, *edited, temp, {.mode = mode});
  if (!staged) return std::unexpected(staged.error());

  if (before_switch) before_switch();
  // Claude Code or the user may have written the file since it was read: their
  // change wins, and this one is dropped.
  auto now = read_settings(real, nullptr);
  if (!now || *now != *before) return std::unexpected(unsafe);  // the staged file goes unrenamed
  if (auto done = staged->commit(); !done) return std::unexpected(done.error());
  return days;
}
}  // namespace korvane
