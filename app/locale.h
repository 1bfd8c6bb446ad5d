#pragma once
// The process locale default.
#include <functional>

#include "app/env_view.h"

namespace korvane {

inline constexpr const char* kDefaultLang = "en_US.UTF-8";

// True when none of LANG, LC_ALL and LC_CTYPE is present (an empty value counts as
// present).
bool needs_default_lang(const EnvView& env);

// Sets LANG to "en_US.UTF-8" through `set_var` when needs_default_lang says so.
void ensure_locale(const EnvView& env, const std::function<void(const char* name, const char* value)>& set_var);

// The process's own: the only setenv of the program. It must run first, while the
// process has a single thread (getenv elsewhere is not safe against it); called
// later it leaves the environment alone and says so on stderr.
void ensure_locale();

}  // namespace korvane
