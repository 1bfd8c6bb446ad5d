#include "app/locale.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace korvane {
namespace {

std::size_t thread_count() {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace

bool needs_default_lang(const EnvView& env) {
  return !env.present("LANG") && !env.present("LC_ALL") && !env.present("LC_CTYPE");
}

void ensure_locale(const EnvView& env, const std::function<void(const char*, const char*)>& set_var) {
  if (needs_default_lang(env)) set_var("LANG", kDefaultLang);
}

void ensure_locale() {
  ensure_locale(EnvView::process(), [](const char* name, const char* value) {
    if (thread_count() > 1) {
      std::fprintf(stderr, "not setting %s: other threads are already running\n", name);
      return;
    }
    ::setenv(name, value, 1);
  });
}

}  // namespace korvane
